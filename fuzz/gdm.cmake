# The RCS archive reader, fed arbitrary archive files.
if(TARGET gdmdm AND TARGET gdmifs)
  vx_add_fuzz(NAME rcsfile_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/rcsfile_fuzz.cc
    LIBS gdmdm gdmifs CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/rcsfile)
endif()
