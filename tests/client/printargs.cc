// Prints each of its arguments on a line of its own, bracketed, so a test
// sees exactly which arguments a shell command delivered.

#include <cstdio>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) std::printf("[%s]\n", argv[i]);
  return 0;
}
