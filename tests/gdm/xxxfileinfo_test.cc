/*
 * Checks folder expansion and the table of paths behind it against real files in temporary
 * folders. The Tree tests build a small tree, ask for its status through
 * xxxServerGetStsAndDirExpand, and compare the linked lists that come back with what readdir
 * yields for the same folders. The FileInfoHash tests fill the path table directly. That table and
 * the trace stream fp are global, so the hash tests start by freeing the table and the trace test
 * sets fp back to null.
 */
#include "gdm/xxxfileinfo.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdm/xxxServer.h"
#include "gdm/xxxServerUtil.h"
#include "rcsfixture.h"
#include "testenv.h"

namespace {

// The entries of a folder in the order the system yields them.
std::vector<std::string> ReadOrder(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  while (struct dirent *e = readdir(d)) {
    // strcmp gives 0 on a match, so a name is kept when it differs from both "." and "..".
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

// Follows next and ignores subList, so the result is one level of the tree in list order; a null
// list gives an empty vector.
std::vector<std::string> Names(const GdmIfsFileInfoElem *l) {
  std::vector<std::string> names;
  for (; l; l = l->next) names.push_back(l->name);
  return names;
}

// Gives each test a fresh tree: top holds files a and b, an empty folder, and sub with c and
// deeper/d.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    vxtest::WriteFile(dir.Sub("top/a"), "");
    vxtest::WriteFile(dir.Sub("top/b"), "");
    vxtest::WriteFile(dir.Sub("top/sub/c"), "");
    vxtest::WriteFile(dir.Sub("top/sub/deeper/d"), "");
    // No file brings this folder into being, so it is made by hand, after the writes above have
    // created top, since mkdir makes one level at a time.
    mkdir(dir.Sub("top/empty").c_str(), 0755);
    top = dir.Sub("top");
  }
  // The caller releases the returned list with gdmIfsFreeFileInfoLists. With flags 0 a folder
  // yields one level; GDMIFS_RECURSE also fills the subList of its folders.
  GdmIfsFileInfoElem *Status(const std::string &path, int flags) {
    return xxxServerGetStsAndDirExpand(flags, nullptr, nullptr, path.c_str());
  }
  vxtest::TempDir dir;
  std::string top;
};

TEST_F(Tree, ExpansionRunsAgainstTheFolderOrder) {
  GdmIfsFileInfoElem *list = Status(top, 0);
  std::vector<std::string> order = ReadOrder(top);
  // The expected names are the read order reversed: entries read as a, sub, b must be listed as b,
  // sub, a.
  EXPECT_EQ(Names(list), std::vector<std::string>(order.rbegin(), order.rend()));
  for (GdmIfsFileInfoElem *e = list; e; e = e->next) {
    SCOPED_TRACE(e->name);
    bool isDir = std::string(e->name) == "sub" || std::string(e->name) == "empty";
    EXPECT_EQ(e->isDir, isDir ? 1 : 0);
    // Holds for sub as well, which has content: without GDMIFS_RECURSE nothing below the first
    // level is attached.
    EXPECT_EQ(e->subList, nullptr);
    // A folder entry carries the expanded folder's path, a file its own.
    EXPECT_EQ(std::string(e->path), isDir ? top : top + "/" + e->name);
  }
  EXPECT_NE(xxxFindFileInfoInHash(top.c_str()), nullptr);
  // Expansion leaves a node for the folder itself in the table, with status 2, where nodes
  // inserted by hand in the hash test below carry 3.
  EXPECT_EQ(xxxFindFileInfoInHash(top.c_str())->status, 2);
  gdmIfsFreeFileInfoLists(list);
}

TEST_F(Tree, RecurseNestsEveryLevel) {
  GdmIfsFileInfoElem *list = Status(top, GDMIFS_RECURSE);
  const GdmIfsFileInfoElem *sub = nullptr, *empty = nullptr;
  for (const GdmIfsFileInfoElem *e = list; e; e = e->next) {
    if (std::string(e->name) == "sub") sub = e;
    if (std::string(e->name) == "empty") empty = e;
  }
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(empty, nullptr);
  // An empty folder has a null subList even when recursing, so that pointer alone does not tell it
  // from a folder left unexpanded.
  EXPECT_EQ(empty->subList, nullptr);
  std::vector<std::string> subOrder = ReadOrder(top + "/sub");
  EXPECT_EQ(Names(sub->subList), std::vector<std::string>(subOrder.rbegin(), subOrder.rend()));
  const GdmIfsFileInfoElem *deeper = nullptr;
  for (const GdmIfsFileInfoElem *e = sub->subList; e; e = e->next) {
    if (std::string(e->name) == "deeper") deeper = e;
  }
  ASSERT_NE(deeper, nullptr);
  ASSERT_NE(deeper->subList, nullptr);
  EXPECT_STREQ(deeper->subList->name, "d");
  EXPECT_EQ(std::string(deeper->subList->path), top + "/sub/deeper/d");
  gdmIfsFreeFileInfoLists(list);
}

TEST_F(Tree, FilesEmptyFoldersAndNonFolders) {
  GdmIfsFileInfoElem *file = Status(top + "/sub/c", 0);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->name, "c");
  EXPECT_EQ(std::string(file->path), top + "/sub/c");
  EXPECT_EQ(file->isDir, 0);
  gdmIfsFreeFileInfoLists(file);
  // Null here means a folder without entries, while a plain file gives a list of one element. The
  // expansion function called directly on a file also gives null.
  EXPECT_EQ(Status(top + "/empty", 0), nullptr);
  EXPECT_EQ(xxxVXServerDirExpand(nullptr, (top + "/a").c_str(), nullptr, 0, nullptr), nullptr);
}

// Each entry's line shows the working path as the previous entry left it.
TEST_F(Tree, TraceFollowsTheWorkingPath) {
  FILE *trace = tmpfile();
  ASSERT_NE(trace, nullptr);
  // From here the server code writes its trace to this stream. The checks up to the reset are
  // EXPECTs, which carry on after a failure, so fp does not stay pointed at a stream that is later
  // closed.
  fp = trace;
  gdmIfsFreeFileInfoLists(Status(top, 0));
  gdmIfsFreeFileInfoLists(Status(top + "/a", 0));
  EXPECT_EQ(xxxVXServerDirExpand(nullptr, (top + "/a").c_str(), nullptr, 0, nullptr), nullptr);
  fp = nullptr;
  std::string want = "dmServerGetStsAndDirExpand " + top + "\nChecking dir or file\nIt's a dir...\n";
  std::string working = top;
  for (const std::string &name : ReadOrder(top)) {
    want += "Fullpath " + working + ", Got " + name + "\n";
    // If a and then sub are read, the lines are "Fullpath top, Got a" and "Fullpath top/a, Got
    // sub", with top standing for the full path.
    working = top + "/" + name;
  }
  want += "dmServerGetStsAndDirExpand " + top + "/a\nChecking dir or file\nIt's a file...\n";
  want += "Bail: Not a dir " + top + "/a\n";
  rewind(trace);
  std::string got;
  // c is an int so that EOF stays distinct from every byte value.
  for (int c; (c = fgetc(trace)) != EOF;) got += static_cast<char>(c);
  fclose(trace);
  EXPECT_EQ(got, want);
}

// Searches one level only. A null list gives null, so looking inside an unexpanded folder fails
// the caller's check instead of crashing.
const GdmIfsFileInfoElem *Find(const GdmIfsFileInfoElem *l, const std::string &name) {
  for (; l; l = l->next) {
    if (name == l->name) return l;
  }
  return nullptr;
}

// Two links to their own folder used to double the tree at every level until
// the path grew too long: hours and gigabytes.
TEST_F(Tree, LinksBackUpAreListedButNotExpandedAgain) {
  ASSERT_EQ(symlink(".", dir.Sub("top/sub/self1").c_str()), 0);
  ASSERT_EQ(symlink(".", dir.Sub("top/sub/self2").c_str()), 0);
  // A link's target is resolved from the folder holding the link, so "../.." in top/sub/deeper
  // leads to top.
  ASSERT_EQ(symlink("../..", dir.Sub("top/sub/deeper/up").c_str()), 0);
  ASSERT_EQ(symlink("sub", dir.Sub("top/across").c_str()), 0);
  // The first run happens in a child with a time limit. If it hangs, the ASSERT ends the test
  // before the same call is made in this process.
  ASSERT_EQ(gdmtest::InChildWithin(10,
                                   [&] {
                                     gdmIfsFreeFileInfoLists(Status(top, GDMIFS_RECURSE));
                                     return 0;
                                   }),
            0);
  GdmIfsFileInfoElem *list = Status(top, GDMIFS_RECURSE);
  const GdmIfsFileInfoElem *sub = Find(list, "sub");
  ASSERT_NE(sub, nullptr);
  const GdmIfsFileInfoElem *deeper = Find(sub->subList, "deeper");
  ASSERT_NE(deeper, nullptr);
  for (const GdmIfsFileInfoElem *link :
       {Find(sub->subList, "self1"), Find(sub->subList, "self2"), Find(deeper->subList, "up")}) {
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->isDir, 1) << link->name;
    EXPECT_EQ(link->subList, nullptr) << link->name;
  }
  // A link to a folder that is not on its own path is expanded like any other.
  const GdmIfsFileInfoElem *across = Find(list, "across");
  ASSERT_NE(across, nullptr);
  ASSERT_NE(Find(across->subList, "deeper"), nullptr);
  // The same deeper folder is also expanded under sub: being listed elsewhere in the tree does not
  // stop it.
  EXPECT_NE(Find(across->subList, "deeper")->subList, nullptr);
  gdmIfsFreeFileInfoLists(list);
}

// Links that never lead back up can still repeat a tree: two links from each
// of 40 folders to the next one reach the last folder 2^40 times.
TEST_F(Tree, LinksThatRepeatATreeEndInTime) {
  const int kLevels = 40;
  for (int i = 0; i < kLevels; ++i) {
    std::string level = dir.Sub("top/level" + std::to_string(i));
    ASSERT_EQ(mkdir(level.c_str(), 0755), 0);
    for (const char *link : {"/x", "/y"}) {
      // The target does not exist yet when the link is made, which symlink allows; the next round
      // creates it, and the leaf file below brings in level40.
      ASSERT_EQ(symlink(("../level" + std::to_string(i + 1)).c_str(), (level + link).c_str()), 0);
    }
  }
  vxtest::WriteFile(dir.Sub("top/level" + std::to_string(kLevels) + "/leaf"), "");
  ASSERT_EQ(gdmtest::InChildWithin(20,
                                   [&] {
                                     gdmIfsFreeFileInfoLists(Status(top, GDMIFS_RECURSE));
                                     return 0;
                                   }),
            0);
  // Every folder is still expanded somewhere, the last one's file included.
  GdmIfsFileInfoElem *list = Status(top + "/level0", GDMIFS_RECURSE);
  // The lambda calls itself by name, which needs a declared std::function type. Recursion ends at
  // a null list, which gives false.
  std::function<bool(const GdmIfsFileInfoElem *)> hasLeaf = [&](const GdmIfsFileInfoElem *l) {
    for (; l; l = l->next) {
      if (std::string(l->name) == "leaf" || hasLeaf(l->subList)) return true;
    }
    return false;
  };
  EXPECT_TRUE(hasLeaf(list));
  gdmIfsFreeFileInfoLists(list);
}

TEST(FileInfoHash, FindsByExactPathAndFreesAll) {
  xxxFreeFileInfoHashTable();
  // With no table allocated, a lookup answers null.
  EXPECT_EQ(xxxFindFileInfoInHash("/x"), nullptr);
  xxxAllocFileInfoHashTable();
  // Paths that share a bucket still find their own node.
  std::vector<std::string> paths;
  for (int i = 0; i < 600; ++i) paths.push_back("/p/" + std::to_string(i));
  for (const std::string &p : paths) insertFileInfoNodeInHash(allocFileInfoElem("n", p.c_str()));
  for (const std::string &p : paths) {
    XxxFileInfoNode *n = xxxFindFileInfoInHash(p.c_str());
    ASSERT_NE(n, nullptr) << p;
    EXPECT_EQ(n->fullPath, p);
    EXPECT_EQ(n->status, 3);
  }
  EXPECT_EQ(xxxFindFileInfoInHash("/p/600"), nullptr);
  EXPECT_EQ(xxxHashPath(nullptr), 0);
  // A path of one character hashes to that character's code, and a null path to 0.
  EXPECT_EQ(xxxHashPath("a"), 'a');
  xxxFreeFileInfoHashTable();
  EXPECT_EQ(xxxFileInfoHashTable, nullptr);
}

// The table doubles as it fills and every node stays findable, for paths
// that differ only far from their end as for any other; of two nodes under
// one path the one inserted last is still found, across the growth.
TEST(FileInfoHash, GrowsAndKeepsItsRules) {
  xxxFreeFileInfoHashTable();
  xxxAllocFileInfoHashTable();
  EXPECT_EQ(xxxFileInfoHashBuckets(), kHashBuckets);
  const std::string tail = "/schematic_and_layout_views_of_this_cell";
  insertFileInfoNodeInHash(allocFileInfoElem("older", ("/lib/0" + tail).c_str()));
  insertFileInfoNodeInHash(allocFileInfoElem("newer", ("/lib/0" + tail).c_str()));
  const int kPaths = 5000;
  // Starts at 1 because /lib/0 is already in twice, making 5001 nodes under 5000 paths.
  for (int i = 1; i < kPaths; ++i) {
    insertFileInfoNodeInHash(allocFileInfoElem("n", ("/lib/" + std::to_string(i) + tail).c_str()));
  }
  // Requires at least 2500 buckets for the 5000 paths, so about two nodes per bucket on average at
  // most.
  EXPECT_GE(xxxFileInfoHashBuckets() * 2, kPaths);
  for (int i = 0; i < kPaths; ++i) {
    std::string p = "/lib/" + std::to_string(i) + tail;
    XxxFileInfoNode *n = xxxFindFileInfoInHash(p.c_str());
    ASSERT_NE(n, nullptr) << p;
    EXPECT_EQ(n->fullPath, p);
  }
  EXPECT_STREQ(xxxFindFileInfoInHash(("/lib/0" + tail).c_str())->fileName, "newer");
  // Paths run from 0 to 4999, so /lib/5000 was not inserted and must not match a neighbour in its
  // bucket.
  EXPECT_EQ(xxxFindFileInfoInHash(("/lib/" + std::to_string(kPaths) + tail).c_str()), nullptr);
  xxxFreeFileInfoHashTable();
  EXPECT_EQ(xxxFileInfoHashBuckets(), 0);
}

}  // namespace
