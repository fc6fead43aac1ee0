// jptablegen [file]: writes the Japanese mapping tables, as C++ source, to the
// file or to standard output.

#include <cstdio>
#include <string>

#include "i18n/jp/jptablegen.h"

int main(int argc, char **argv) {
  if (argc > 2) {
    fprintf(stderr, "usage: jptablegen [output-file]\n");
    return 2;
  }
  jptablegen::Tables tables;
  std::string why;
  if (jptablegen::Build(&tables, &why) != jptablegen::kOk) {
    fprintf(stderr, "jptablegen: %s\n", why.c_str());
    return 1;
  }
  std::string text = jptablegen::Format(tables);
  FILE *f = argc == 2 ? fopen(argv[1], "w") : stdout;
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f != stdout) ok = fclose(f) == 0 && ok;
  if (!ok) {
    fprintf(stderr, "jptablegen: write failed\n");
    return 1;
  }
  return 0;
}
