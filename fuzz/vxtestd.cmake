# The test server's scenario parser.
if(TARGET vxtestd_lib)
  vx_add_fuzz(NAME scenario_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scenario_fuzz.cc
    LIBS vxtestd_lib CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/scenario)
endif()
# What the depot mode parses from a client: forms, revisions, merged texts.
if(TARGET vxtestd_lib)
  vx_add_fuzz(NAME depotinput_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/depotinput_fuzz.cc
    LIBS vxtestd_lib CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/depotinput)
endif()
