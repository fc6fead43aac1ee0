# vxskillserver commands per second against raw RPC round trips of the
# same command to vxtestd: cmake --build <dir> --target bench_skill
# The raw client is compiled in here: its test library is only built with
# the tests, which the bench tree leaves out.
if(TARGET vxskillserver AND TARGET vxtestd)
  add_executable(skill_bench ${CMAKE_CURRENT_SOURCE_DIR}/skill_bench.cc
    ${CMAKE_SOURCE_DIR}/tests/vxtestd/rawclient.cc)
  target_include_directories(skill_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/vxtestd)
  target_link_libraries(skill_bench PRIVATE vxrpc)
  add_custom_target(bench_skill
    COMMAND skill_bench $<TARGET_FILE:vxskillserver> $<TARGET_FILE:vxtestd> 20000
    DEPENDS skill_bench vxskillserver vxtestd USES_TERMINAL)
endif()
