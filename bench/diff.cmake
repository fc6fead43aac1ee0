# vxdiff against the system's diff on three kinds of input; prints the time
# and peak-memory ratios. Run with: cmake --build <dir> --target bench_diff
if(TARGET vxdiff_tool)
  add_executable(diff_bench ${CMAKE_CURRENT_LIST_DIR}/diff_bench.cc)
  add_dependencies(diff_bench vxdiff_tool)
  add_custom_target(bench_diff
    COMMAND diff_bench $<TARGET_FILE:vxdiff_tool> diff
    DEPENDS diff_bench vxdiff_tool
    USES_TERMINAL)
endif()
