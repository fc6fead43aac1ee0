// What a client hands the depot server to parse: a workspace form, a
// revision at an argument's end, file contents to merge (the input cut in
// three at its first two NUL bytes), a typemap form, a file type, a
// command's flags (one argument a line) and a typemap pattern against a
// path (the first two parts). None may read outside its input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vxtestd/depot/depotcommand.h"
#include "vxtestd/depot/depotfiletype.h"
#include "vxtestd/depot/depotflags.h"
#include "vxtestd/depot/depotmerge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  DepotClientForm form;
  ParseClientForm(text, "owner", &form);
  std::string arg = text;
  CutRevSpec(&arg);
  size_t a = text.find('\0');
  size_t b = a == std::string::npos ? a : text.find('\0', a + 1);
  std::string base = text.substr(0, a);
  std::string theirs =
      a == std::string::npos ? std::string() : text.substr(a + 1, b == std::string::npos ? b : b - a - 1);
  std::string yours = b == std::string::npos ? std::string() : text.substr(b + 1);
  // The merge reads files: the three texts go to a folder of this run's.
  static std::string dir;
  if (dir.empty()) {
    char name[] = "/tmp/depotinput_fuzz.XXXXXX";
    if (!mkdtemp(name)) return 0;
    dir = name;
  }
  const std::string texts[3] = {base, theirs, yours};
  const std::string paths[3] = {dir + "/base", dir + "/theirs", dir + "/yours"};
  for (int i = 0; i < 3; ++i) {
    FILE *f = std::fopen(paths[i].c_str(), "wb");
    if (!f) return 0;
    std::fwrite(texts[i].data(), 1, texts[i].size(), f);
    std::fclose(f);
  }
  std::vector<MergePiece> pieces;
  std::string error;
  if (MergeThree(paths, &pieces, &error))
    for (const MergePiece &p : pieces)
      if (p.from < 0 || p.from > p.to || p.to > static_cast<long long>(texts[p.file].size())) std::abort();
  TypeMap map;
  std::string type;
  ParseTypeMapForm(text, &map, &error);
  CanonicalFileType(text, "xbinary+l", &type);
  MatchDepotPattern(base, theirs);
  std::vector<std::string> args;
  for (size_t at = 0; at <= text.size();) {
    size_t nl = text.find('\n', at);
    args.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() + 1 : nl + 1;
  }
  DepotFlags flags;
  flags.Parse("qm:s:u:c:", &args, &error);
  return 0;
}
