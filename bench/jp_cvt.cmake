# vxcvt against iconv on 100 MB of Japanese text, Shift-JIS and EUC-JP both
# ways: cmake --build <dir> --target bench_jp_cvt
if(TARGET vxcvt)
  add_custom_target(bench_jp_cvt
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/jp_cvt_bench.py $<TARGET_FILE:vxcvt> ${CMAKE_CURRENT_BINARY_DIR}/jpcvt 100
    DEPENDS vxcvt
    USES_TERMINAL)
endif()
