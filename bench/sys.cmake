# Buffered CRLF text write and read of 1 GB against cat of the same bytes:
# cmake --build <dir> --target bench_textio
if(TARGET vxsys)
  add_executable(sys_textio_bench ${CMAKE_CURRENT_SOURCE_DIR}/sys_textio.cc)
  target_link_libraries(sys_textio_bench PRIVATE vxsys vxi18n vxsupport ZLIB::ZLIB)
  add_custom_target(bench_textio
    COMMAND sys_textio_bench ${CMAKE_CURRENT_BINARY_DIR}/textio 1024
    DEPENDS sys_textio_bench
    USES_TERMINAL)
endif()
