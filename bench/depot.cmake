# The depot mode through vxskillserver (sync of 10,000 files, submit of
# 1,000) against cp -r: cmake --build <dir> --target bench_depot
if(TARGET vxskillserver AND TARGET vxtestd)
  add_custom_target(bench_depot
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/depot_bench.py $<TARGET_FILE:vxskillserver> $<TARGET_FILE:vxtestd> 10000 1000
    DEPENDS vxskillserver vxtestd
    USES_TERMINAL)
endif()
