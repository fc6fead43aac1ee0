# vxskillserver commands per second against raw RPC round trips of the
# same command to vxtestd: cmake --build <dir> --target bench_skill
if(TARGET vxskillserver AND TARGET vxtestd AND TARGET vxtestdprocess)
  add_executable(skill_bench ${CMAKE_CURRENT_SOURCE_DIR}/skill_bench.cc)
  target_link_libraries(skill_bench PRIVATE vxtestdprocess vxrpc)
  add_custom_target(bench_skill
    COMMAND skill_bench $<TARGET_FILE:vxskillserver> $<TARGET_FILE:vxtestd> 20000
    DEPENDS skill_bench vxskillserver vxtestd USES_TERMINAL)
endif()
