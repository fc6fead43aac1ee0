// vxdiff [-FLAGS...] FILE1 FILE2: the diff engine on two files, writing to
// standard output. Exit status 0 when the files are equal, 1 when they
// differ, 2 on trouble.

#include <cstdio>
#include <cstring>
#include <string>

#include "diff/difffiles.h"
#include "diff/diffflags.h"
#include "support/error.h"

static int Usage() {
  std::fputs(
      "usage: vxdiff [-FLAGS] FILE1 FILE2\n"
      "  c context, u unified, n RCS edit script, h HTML of words, s summary,\n"
      "  b ignore changes in blanks, w ignore blanks; digits: context lines\n",
      stderr);
  return 2;
}

int main(int argc, char **argv) {
  // Letters may come in several arguments; "--" ends them, "-" is a file.
  std::string letters;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
    if (!std::strcmp(argv[i], "--")) {
      ++i;
      break;
    }
    letters += argv[i] + 1;
  }
  if (argc - i != 2) return Usage();

  DiffFlags flags;
  flags.Init(letters.c_str());
  Error e;
  int differ = DiffFiles(argv[i], argv[i + 1], flags, nullptr, &e);
  if (e.Test()) {
    StrBuf msg;
    e.Fmt(msg, Error::EF_NEWLINE);
    std::fprintf(stderr, "vxdiff: %s", msg.Text());
    return 2;
  }
  return differ;
}
