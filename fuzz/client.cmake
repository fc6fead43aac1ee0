# The settings file reader, fed arbitrary file contents.
if(TARGET vxclient)
  vx_add_fuzz(NAME settings_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/settings_fuzz.cc LIBS vxclient
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/settings)
endif()
