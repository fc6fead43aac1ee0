# vxcvt against iconv on 100 MB files: cmake --build <dir> --target bench_cvt
if(TARGET vxcvt)
  add_custom_target(bench_cvt
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cvt_bench.py $<TARGET_FILE:vxcvt> ${CMAKE_CURRENT_BINARY_DIR}/cvt 100
    DEPENDS vxcvt
    USES_TERMINAL)
endif()
