# Bulk RPC transfer, plain and compressed, against a raw socket copy of the
# same bytes: cmake --build <dir> --target bench_rpc
if(TARGET vxrpc)
  add_executable(rpc_bench ${CMAKE_CURRENT_SOURCE_DIR}/rpc_bench.cc)
  target_link_libraries(rpc_bench PRIVATE vxrpc Threads::Threads)
  add_custom_target(bench_rpc COMMAND rpc_bench 256 DEPENDS rpc_bench USES_TERMINAL)
endif()
