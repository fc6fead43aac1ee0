# Compiler warnings and sanitizers for every target of the project.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(VX_WERROR)
  add_compile_options(-Werror)
endif()

if(VX_SANITIZE)
  set(VX_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${VX_SANITIZE_FLAGS})
  add_link_options(${VX_SANITIZE_FLAGS})
  add_compile_definitions(VX_SANITIZE=1)
endif()

# Compiled-in file names (assertions, debug information) relative to the
# trees, so that installed files do not name the tree they were built in.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)

# A fuzz build instruments every library for coverage, not only the fuzz
# entry points, or libFuzzer would see almost nothing of the code under test.
# The libFuzzer runtime itself is linked into the *_libfuzzer programs only.
if(VX_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VX_BUILD_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
