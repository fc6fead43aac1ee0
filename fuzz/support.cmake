# Peer-fed parsers of the support library.
if(TARGET vxsupport)
  vx_add_fuzz(NAME errorwire_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/errorwire_fuzz.cc
    LIBS vxsupport CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/errorwire)
  vx_add_fuzz(NAME strunpack_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strunpack_fuzz.cc
    LIBS vxsupport CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/strunpack)
  vx_add_fuzz(NAME strexpand_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strexpand_fuzz.cc
    LIBS vxsupport CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/strexpand)
endif()
