# The depot mode through vxskillserver (submit and sync of 1,000 to 20,000
# files) against git: cmake --build <dir> --target bench_depot
if(TARGET vxskillserver AND TARGET vxtestd)
  add_custom_target(bench_depot
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/depot_bench.py $<TARGET_FILE:vxskillserver> $<TARGET_FILE:vxtestd> 1000,2000,5000,10000,20000
    DEPENDS vxskillserver vxtestd
    USES_TERMINAL)
endif()
