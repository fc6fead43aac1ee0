# The command server's option scanner and argument splitter, fed one line.
if(TARGET vxskill)
  vx_add_fuzz(NAME skillsplit_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/skillsplit_fuzz.cc LIBS vxskill
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/skillsplit)
endif()
