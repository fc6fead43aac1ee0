if(TARGET vxsys)
  vx_add_fuzz(NAME gzip_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/gzip_fuzz.cc
              LIBS vxsys vxi18n vxsupport ZLIB::ZLIB
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/gzip)
endif()
# The path syntaxes, fed roots and names as a server or a user gives them.
if(TARGET vxsys)
  vx_add_fuzz(NAME paths_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/paths_fuzz.cc
              LIBS vxsys vxi18n vxsupport
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/paths)
endif()
