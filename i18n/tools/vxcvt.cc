// vxcvt: converts files between UTF-8 and a client character set with the
// client's own converters.
//   vxcvt -f SET -t SET [FILE...]   (FILE "-" or none: standard input)
//   vxcvt -l                        (the sets it converts)
//   vxcvt --help | --version
// Exit status: 0 done, 1 a character could not be converted or a file could
// not be read or written, 2 a usage error.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "i18n/charcvt.h"
#include "i18n/cvtstream.h"
#include "support/strbuf.h"

namespace {

const char kUsage[] =
    "usage: vxcvt -f SET -t SET [FILE...]\n"
    "       vxcvt -l\n"
    "       vxcvt --help | --version\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// The set number of a name, or -1 after a message.
int SetNumber(const char *name) {
  int set = CharSetCvt::Lookup(name);
  if (set < 0) fprintf(stderr, "vxcvt: unknown character set '%s' (vxcvt -l lists them)\n", name);
  return set;
}

int ConvertOne(CvtStream &stream, const char *path) {
  bool isStdin = !strcmp(path, "-");
  int fd = isStdin ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "vxcvt: %s: open: %s\n", path, strerror(errno));
    return 1;
  }
  StrBuf msg;
  int status = stream.Run(fd, STDOUT_FILENO, isStdin ? "(standard input)" : path, msg);
  if (!isStdin) close(fd);
  if (status) fprintf(stderr, "vxcvt: %s\n", msg.Text());
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  const char *fromName = nullptr;
  const char *toName = nullptr;
  bool list = false;
  std::vector<const char *> files;
  if (argc == 2 && !strcmp(argv[1], "--help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && !strcmp(argv[1], "--version")) {
    puts("vxcvt (vx) " VX_VERSION);
    return 0;
  }
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1]; i++) {
    if (!strcmp(argv[i], "--")) {
      i++;
      break;
    }
    if (!strcmp(argv[i], "-l")) {
      list = true;
    } else if ((!strcmp(argv[i], "-f") || !strcmp(argv[i], "-t")) && i + 1 < argc) {
      (argv[i][1] == 'f' ? fromName : toName) = argv[i + 1];
      i++;
    } else {
      return Usage();
    }
  }
  for (; i < argc; i++) files.push_back(argv[i]);

  if (list) {
    if (fromName || toName || !files.empty()) return Usage();
    StrBuf sets;
    CvtStream::ListSets(sets);
    fputs(sets.Text(), stdout);
    return 0;
  }
  if (!fromName || !toName) return Usage();
  int from = SetNumber(fromName);
  int to = SetNumber(toName);
  if (from < 0 || to < 0) return 2;
  std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(from, to));
  if (!cvt) {
    fprintf(stderr, "vxcvt: no converter from %s to %s\n", fromName, toName);
    return 2;
  }

  CvtStream stream(cvt.get(), from);
  if (files.empty()) files.push_back("-");
  for (const char *path : files)
    if (int status = ConvertOne(stream, path)) return status;
  return 0;
}
