// The command server's line scanners on one line as SKILL code may write it:
// the option scanner, then the argument splitter on what it leaves, with
// buffers sized exactly as the command loop sizes them. Checks that every
// option field and argument stays inside its buffer and is terminated.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "skillserver/split.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

bool Terminated(const char *field) { return std::memchr(field, 0, kSkillBufSize) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The line reader hands over at most kSkillLineMax characters, cut at a
  // zero byte like any C string.
  char line[kSkillBufSize];
  size_t len = size < static_cast<size_t>(kSkillLineMax) ? size : kSkillLineMax;
  if (len) std::memcpy(line, data, len);
  line[len] = 0;
  len = std::strlen(line);

  SkillOptions o;
  char *rest = handle_options(line, &o);
  Check(rest >= line && rest <= line + len);
  for (const char *field : {o.port, o.xfile, o.ifile, o.ofile, o.client, o.cwd, o.user})
    Check(Terminated(field));
  Check(o.append == 0 || o.append == 1);

  char *argv[kSkillBufSize];
  char args[kSkillBufSize];
  char *storage = args;
  int argc = split_quote_args(rest, argv, &storage);
  Check(argc >= 0 && argc < kSkillBufSize && argv[argc] == nullptr);
  Check(storage >= args && storage <= args + sizeof args);
  for (int i = 0; i < argc; ++i) {
    Check(argv[i] >= args && argv[i] < storage);
    Check(std::memchr(argv[i], 0, storage - argv[i]) != nullptr);
  }
  return 0;
}
