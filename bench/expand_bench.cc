// Expanding a folder tree with RECURSE, as a status request does, at two
// sizes, against find(1) listing the folders of the same tree; the second
// size over the first shows whether the time grows linearly.
//   expand_bench [folders] [smaller]
// The tree is groups of 100 folders that each hold a folder with a long
// name (as a cell holds its views) holding one more, so that most folders
// hold folders and get a node in the folder-node table, under paths that
// differ only far from their end.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gdm/gdmifs.h"
#include "gdm/xxxServer.h"

namespace {

bool MakeTree(const std::string &top, long folders) {
  if (mkdir(top.c_str(), 0755) != 0) return false;
  long made = 0;
  for (long g = 0; made < folders; ++g) {
    std::string group = top + "/g" + std::to_string(g);
    if (mkdir(group.c_str(), 0755) != 0) return false;
    ++made;
    for (int d = 0; d < 100 && made < folders; ++d) {
      std::string dir = group + "/d" + std::to_string(d);
      std::string views = dir + "/schematic_and_layout_views_of_this_cell";
      if (mkdir(dir.c_str(), 0755) != 0 || mkdir(views.c_str(), 0755) != 0 ||
          mkdir((views + "/s").c_str(), 0755) != 0)
        return false;
      made += 3;
    }
  }
  return true;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long Count(const GdmIfsFileInfoElem *l) {
  long n = 0;
  for (; l; l = l->next) n += 1 + Count(l->subList);
  return n;
}

double Ours(const std::string &top, long *entries) {
  auto start = std::chrono::steady_clock::now();
  GdmIfsFileInfoElem *list = xxxServerGetStsAndDirExpand(GDMIFS_RECURSE, nullptr, nullptr, top.c_str());
  double s = Seconds(start);
  *entries = Count(list);
  gdmIfsFreeFileInfoLists(list);
  return s;
}

double Find(const std::string &top) {
  auto start = std::chrono::steady_clock::now();
  std::string cmd = "find '" + top + "' -type d > /dev/null";
  if (system(cmd.c_str()) != 0) {
    fprintf(stderr, "expand_bench: find failed\n");
    exit(1);
  }
  return Seconds(start);
}

void RemoveTree(const std::string &top) {
  std::string cmd = "rm -rf '" + top + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "expand_bench: could not remove %s\n", top.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  long big = argc > 1 ? atol(argv[1]) : 100000;
  long small = argc > 2 ? atol(argv[2]) : big / 10;
  if (small < 1 || big < small) {
    fprintf(stderr, "usage: expand_bench [folders] [smaller]\n");
    return 2;
  }
  char dir[] = "/tmp/expand_bench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  double ours[2], find[2];
  long sizes[2] = {small, big}, entries[2];
  for (int i = 0; i < 2; ++i) {
    std::string top = std::string(dir) + "/t" + std::to_string(i);
    if (!MakeTree(top, sizes[i])) {
      fprintf(stderr, "expand_bench: could not make the tree\n");
      return 1;
    }
    Find(top);  // warm the folder cache for both
    ours[i] = Ours(top, &entries[i]);
    find[i] = Find(top);
    RemoveTree(top);
  }
  rmdir(dir);
  for (int i = 0; i < 2; ++i) {
    printf("RECURSE over %ld folders (%ld entries): %.3f s; find -type d %.3f s; ratio %.2f\n", sizes[i],
           entries[i], ours[i], find[i], ours[i] / find[i]);
  }
  printf(
      "growth %ld -> %ld folders: %.1fx the time for %.1fx the folders (linear: equal; goal %ld at most 1 "
      "s)\n",
      small, big, ours[1] / ours[0], static_cast<double>(big) / small, big);
  return 0;
}
