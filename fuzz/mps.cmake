if(TARGET mps)
  vx_add_fuzz(NAME mps_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/mps_fuzz.cc LIBS mps
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/mps)
endif()
