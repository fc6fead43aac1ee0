if(TARGET vxi18n)
  vx_add_fuzz(NAME cvt_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/cvt_fuzz.cc LIBS vxi18n
              CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/cvt)
endif()
if(TARGET vxi18n)
  vx_add_fuzz(NAME jpcvt_fuzz SOURCES ${CMAKE_SOURCE_DIR}/fuzz/cvt_fuzz.cc LIBS vxi18n
              DEFINES VX_FUZZ_JAPANESE CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/jpcvt)
endif()
