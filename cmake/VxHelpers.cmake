# Helpers that keep the per-folder CMakeLists short and uniform.

# vx_public_headers(<target> [HEADERS <files...>])
# Gives <target> and whoever links it the headers of the current folder, and
# nothing else of the tree: "<folder>/<name>.h" resolves through a folder of
# links in the build tree that holds this folder alone (or only the HEADERS
# named), so including a library that is not linked fails to compile.
function(vx_public_headers target)
  cmake_parse_arguments(H "" "" "HEADERS" ${ARGN})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  if(H_HEADERS)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(h ${H_HEADERS})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${h} ${root}/${folder}/${h} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()

# vx_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#             [TIMEOUT <seconds>])
# Builds one GoogleTest program and registers it with CTest under <name>.
# Tests run with the source tree and the build tree in VX_SOURCE_DIR and
# VX_BINARY_DIR, so they can find data files and the programs they drive.
function(vx_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vxtesthelpers GTest::gtest GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "VX_SOURCE_DIR=${CMAKE_SOURCE_DIR};VX_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# vx_add_fuzz(NAME <name> SOURCES <files...> [LIBS <targets...>] CORPUS <dir>
#             [DEFINES <definitions...>])
# The fuzz entry point (LLVMFuzzerTestOneInput) always runs over its corpus as
# an ordinary test; with VX_BUILD_FUZZ and clang it is also built as a
# libFuzzer program named <name>_libfuzzer, part of the target `fuzzers`, and
# listed with its corpus in fuzzers.txt of the build tree for
# scripts/run-fuzzers.
function(vx_add_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/corpusmain.cc)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_compile_definitions(${F_NAME} PRIVATE ${F_DEFINES})
  add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${F_CORPUS})
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz)
  if(VX_BUILD_FUZZ)
    add_executable(${F_NAME}_libfuzzer ${F_SOURCES})
    target_link_libraries(${F_NAME}_libfuzzer PRIVATE ${F_LIBS})
    target_compile_definitions(${F_NAME}_libfuzzer PRIVATE ${F_DEFINES})
    target_compile_options(${F_NAME}_libfuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME}_libfuzzer PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${F_NAME}_libfuzzer)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${F_NAME}_libfuzzer\t${F_CORPUS}\n")
  endif()
endfunction()

# vx_export_only(<target> <version-script>)
# A shared library loaded by others shows only the names its version script
# lists; everything else it is built from stays local. Editing the script
# relinks the library.
function(vx_export_only target script)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
