# Workspace file transfer through the command server against a raw loopback
# copy of the same bytes, and many small files against cp -r of the same
# tree: cmake --build <dir> --target bench_clientfile
if(TARGET vxtestd AND TARGET vxskillserver)
  add_executable(clientfile_bench ${CMAKE_CURRENT_LIST_DIR}/clientfile_bench.cc)
  add_custom_target(bench_clientfile
    COMMAND clientfile_bench $<TARGET_FILE:vxtestd> $<TARGET_FILE:vxskillserver> 512
    DEPENDS clientfile_bench vxtestd vxskillserver
    USES_TERMINAL)
endif()
