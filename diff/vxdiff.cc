// vxdiff [-FLAGS...] FILE1 FILE2: the diff engine on two files, writing to
// standard output. Exit status 0 when the files are equal, 1 when they
// differ, 2 on trouble or a usage error.

#include <cstdio>
#include <cstring>
#include <string>

#include "diff/difffiles.h"
#include "diff/diffflags.h"
#include "support/error.h"

static int Usage(std::FILE *to, int status) {
  std::fputs(
      "usage: vxdiff [-FLAGS] FILE1 FILE2\n"
      "       vxdiff --help | --version\n"
      "  c context, u unified, n RCS edit script, h HTML of words, s summary,\n"
      "  b ignore changes in blanks, w ignore blanks; digits: context lines\n",
      to);
  return status;
}

// The letters the engine's flags understand (upper case as the client's
// server may send them); any other is a mistyped option, not ignored.
static const char kFlagLetters[] = "cCuUnshHbw0123456789";

int main(int argc, char **argv) {
  if (argc == 2 && !std::strcmp(argv[1], "--help")) return Usage(stdout, 0);
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::puts("vxdiff (vx) " VX_VERSION);
    return 0;
  }
  // Letters may come in several arguments; "--" ends them, "-" is a file.
  std::string letters;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
    if (!std::strcmp(argv[i], "--")) {
      ++i;
      break;
    }
    if (std::strspn(argv[i] + 1, kFlagLetters) != std::strlen(argv[i] + 1)) return Usage(stderr, 2);
    letters += argv[i] + 1;
  }
  if (argc - i != 2) return Usage(stderr, 2);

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
