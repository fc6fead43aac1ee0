// Runs a fuzz entry point over every file of a corpus folder (or over the
// files named on the command line), so the corpus is an ordinary test.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool RunFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  return true;
}

bool RunPath(const std::string &path, int *count) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "no such corpus: %s\n", path.c_str());
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    ++*count;
    return RunFile(path);
  }
  DIR *dir = opendir(path.c_str());
  if (!dir) return false;
  bool ok = true;
  while (struct dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    ok = RunPath(path + "/" + name, count) && ok;
  }
  closedir(dir);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  int count = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) ok = RunPath(argv[i], &count) && ok;
  // The empty input is always worth a run.
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::printf("%d corpus inputs run\n", count);
  return ok ? 0 : 1;
}
