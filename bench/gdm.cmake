# RCS archive reading against rlog on the same archive.
if(TARGET gdmdm AND TARGET gdmifs)
  add_executable(rcs_bench ${CMAKE_SOURCE_DIR}/bench/rcs_bench.cc)
  target_link_libraries(rcs_bench PRIVATE gdmdm gdmifs)
endif()
if(TARGET rcs_bench)
  add_custom_target(bench_rcs COMMAND rcs_bench DEPENDS rcs_bench USES_TERMINAL)
endif()

# Expanding a folder tree with RECURSE at two sizes, against find(1).
if(TARGET gdmdm AND TARGET gdmifs)
  add_executable(expand_bench ${CMAKE_SOURCE_DIR}/bench/expand_bench.cc)
  target_link_libraries(expand_bench PRIVATE gdmdm gdmifs)
  add_custom_target(bench_expand COMMAND expand_bench DEPENDS expand_bench USES_TERMINAL)
endif()
