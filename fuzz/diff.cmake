# The diff engine, fed two arbitrary files and a choice of flags.
if(TARGET vxdiff)
  vx_add_fuzz(NAME diff_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/diff_fuzz.cc LIBS vxdiff
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/diff)
endif()
# The option letters a server sends in "diffFlags".
if(TARGET vxdiff)
  vx_add_fuzz(NAME diffflags_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/diffflags_fuzz.cc LIBS vxdiff
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/diffflags)
endif()
