// The names in a folder, sorted, for tests that check that nothing but the
// expected files is left in a workspace.

#ifndef VX_TESTS_CLIENT_DIRENTRIES_H
#define VX_TESTS_CLIENT_DIRENTRIES_H

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

inline std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *de = readdir(d))
      if (std::string(de->d_name) != "." && std::string(de->d_name) != "..") names.push_back(de->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

#endif
