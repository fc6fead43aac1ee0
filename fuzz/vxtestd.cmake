# The test server's scenario parser.
if(TARGET vxtestd_lib)
  vx_add_fuzz(NAME scenario_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scenario_fuzz.cc
    LIBS vxtestd_lib CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/scenario)
endif()
