# Helpers that keep the per-folder CMakeLists short and uniform.

# vx_public_headers(<target> [HEADERS <files...>])
# Gives <target> and whoever links it the headers of the current folder, and
# nothing else of the tree: "<folder>/<name>.h" resolves through a folder of
# links in the build tree that holds this folder alone, so including a
# library that is not linked fails to compile.
#
# With HEADERS, those are all the library offers: its dependents see only
# them, while its own sources and <target>_internal (an interface target for
# the library's own tests) see the whole folder. A header of the list must
# include only listed headers of its folder. tree_layering_test reads these
# lists to refuse an internal header named from another folder.
function(vx_public_headers target)
  cmake_parse_arguments(H "" "" "HEADERS" ${ARGN})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(whole ${CMAKE_BINARY_DIR}/include/${target})
  vx_link_folder(${whole}/${folder} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT H_HEADERS)
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${whole}>)
    return()
  endif()
  set(offered ${CMAKE_BINARY_DIR}/include-public/${target})
  # Made afresh, so that a header taken off the list is gone from it.
  if(IS_SYMLINK ${offered}/${folder})
    file(REMOVE ${offered}/${folder})
  else()
    file(REMOVE_RECURSE ${offered}/${folder})
  endif()
  file(MAKE_DIRECTORY ${offered}/${folder})
  foreach(h ${H_HEADERS})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${h} ${offered}/${folder}/${h} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${offered}> PRIVATE ${whole})
  add_library(${target}_internal INTERFACE)
  target_link_libraries(${target}_internal INTERFACE ${target})
  target_include_directories(${target}_internal INTERFACE ${whole})
endfunction()

# vx_link_folder(<link> <folder>)
# <link> becomes a symbolic link to <folder>. A real folder in its place (a
# build tree configured before) is made of links only and goes first: a
# link written into it must never land in the source tree.
function(vx_link_folder link folder)
  if(EXISTS ${link} AND NOT IS_SYMLINK ${link})
    file(REMOVE_RECURSE ${link})
  endif()
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${folder} ${link} SYMBOLIC)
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
