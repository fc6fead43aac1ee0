if(TARGET mps)
  vx_add_fuzz(NAME mps_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/mps_fuzz.cc LIBS mps
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/mps)
endif()
# The list text form that mpscall reads from its command line.
if(TARGET mps)
  vx_add_fuzz(NAME mpstext_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/mpstext_fuzz.cc LIBS mps
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/mpstext)
endif()
