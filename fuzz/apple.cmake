# The AppleSingle/AppleDouble parser, fed streams as the server sends them.
if(TARGET vxsys)
  vx_add_fuzz(NAME applesplit_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/applesplit_fuzz.cc
              LIBS vxsys vxi18n vxsupport ZLIB::ZLIB
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/applesplit)
endif()
