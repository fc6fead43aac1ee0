if(TARGET vxsys)
  vx_add_fuzz(NAME gzip_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/gzip_fuzz.cc
              LIBS vxsys vxi18n vxsupport ZLIB::ZLIB
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/gzip)
endif()
