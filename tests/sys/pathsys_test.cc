// The path syntaxes: joining, canonical forms, parents and prefixes.

#include "sys/pathsys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "i18n/charcvt.h"
#include "support/error.h"
#include "sys/filesys.h"

namespace {

// The table row for both SetCanon and SetLocal: want is the whole path that joining arg to root
// must leave in the object.
struct JoinCase {
  const char *root;
  const char *arg;
  const char *want;
};

// One GetCanon call: under is its return value. When that is 0, want is empty, as nothing may be
// appended.
struct CanonCase {
  const char *path;
  const char *root;
  int under;
  const char *want;  // what GetCanon appends
};

// One ToParent call: parent is what remains in the object, file what was cut off, and moved the
// return value.
struct ParentCase {
  const char *path;
  const char *parent;
  const char *file;
  int moved;
};

// Goes by the stored length and not by a terminating zero, so a wrong length shows up in the
// comparisons.
std::string S(const StrPtr &s) { return std::string(s.Text(), s.Length()); }

std::unique_ptr<PathSys> Make(const char *os) {
  Error e;
  std::unique_ptr<PathSys> p(PathSys::Create(StrRef(os), &e));
  EXPECT_FALSE(e.Test());
  return p;
}

void CheckSetCanon(const char *os, const JoinCase &c) {
  auto p = Make(os);
  p->SetCanon(StrRef(c.root), StrRef(c.arg));
  EXPECT_EQ(S(*p), c.want) << os << " SetCanon(" << c.root << ", " << c.arg << ")";
}

void CheckSetLocal(const char *os, const JoinCase &c) {
  auto p = Make(os);
  p->SetLocal(StrRef(c.root), StrRef(c.arg));
  EXPECT_EQ(S(*p), c.want) << os << " SetLocal(" << c.root << ", " << c.arg << ")";
}

void CheckGetCanon(const char *os, const CanonCase &c) {
  auto p = Make(os);
  p->Set(c.path);
  // The target starts with "T" to show that GetCanon appends and does not overwrite. "/w/a/b"
  // under "/w" must give "T/a/b", and a path outside the root must leave "T" alone.
  StrBuf target("T");
  EXPECT_EQ(p->GetCanon(StrRef(c.root), target), c.under) << os << " " << c.path << " under " << c.root;
  EXPECT_EQ(S(target), std::string("T") + c.want) << os << " " << c.path << " under " << c.root;
}

void CheckToParent(const char *os, const ParentCase &c) {
  auto p = Make(os);
  p->Set(c.path);
  StrBuf file;
  EXPECT_EQ(p->ToParent(&file), c.moved) << os << " " << c.path;
  EXPECT_EQ(S(*p), c.parent) << os << " " << c.path;
  EXPECT_EQ(S(file), c.file) << os << " " << c.path;
  // S() goes by the length and would miss a lacking terminator, so the byte after the shortened
  // path is read directly.
  EXPECT_EQ(p->Text()[p->Length()], 0) << "parent of " << c.path << " is terminated";
}

TEST(PathSys, CreateKnowsTheFourSyntaxes) {
  Error e;
  for (const char *os : {"UNIX", "vms", "NT", "Mac"}) {
    std::unique_ptr<PathSys> p(PathSys::Create(StrRef(os), &e));
    EXPECT_NE(p, nullptr) << os;
  }
  EXPECT_FALSE(e.Test());
  // Without an argument the syntax of the running system is chosen, which is UNIX here. In these
  // lines the temporary unique_ptr deletes the object, and the cast pointer is only compared with
  // null.
  EXPECT_NE(dynamic_cast<PathUNIX *>(std::unique_ptr<PathSys>(PathSys::Create()).get()), nullptr);
  EXPECT_NE(dynamic_cast<PathVMS *>(std::unique_ptr<PathSys>(PathSys::Create(1)).get()), nullptr);
  EXPECT_NE(dynamic_cast<PathNT *>(std::unique_ptr<PathSys>(PathSys::Create(2)).get()), nullptr);
  EXPECT_NE(dynamic_cast<PathMAC *>(std::unique_ptr<PathSys>(PathSys::Create(3)).get()), nullptr);
  EXPECT_STREQ(PathSys::GetOS(), "UNIX");
}

// Names must match exactly, including case and length: "unix", a trailing space or an extra letter
// are all refused with a null pointer and a fatal error.
TEST(PathSys, UnknownNameIsRefused) {
  for (const char *os : {"unix", "", "Unix ", "NTX"}) {
    Error e;
    EXPECT_FALSE(PathSys::Create(StrRef(os), &e)) << os;
    EXPECT_TRUE(e.IsFatal()) << os;
    StrBuf msg;
    e.Fmt(msg);
    EXPECT_EQ(S(msg), std::string("Don't know how to translate paths for OS '") + os + "'!");
  }
}

// This form of Create has no Error to fill, so a bad number ends the process with status 255.
// EXPECT_EXIT runs the call in a child process, which lets the test program go on.
TEST(PathSysDeathTest, UnknownNumberEndsTheProcess) {
  EXPECT_EXIT(PathSys::Create(7), testing::ExitedWithCode(255),
              "Don't know how to translate paths for OS 'current'!");
}

// On a match the reference is moved past the prefix and one separator; otherwise it stays as it
// was. The prefix must end at a separator or at the end of the path, so "/wx" is not under "/w"
// and "..." not under "..". An empty prefix takes "/a" but not "a/b", where no separator follows.
TEST(PathUNIX, IsUnder) {
  struct {
    const char *path, *prefix;
    int under;
    const char *rest;
  } cases[] = {
      {"/w/a", "/w", 1, "a"},  {"/w/a", "/w/", 1, "a"}, {"/w", "/w", 1, ""},
      {"/wx", "/w", 0, "/wx"}, {"/w", "/w/a", 0, "/w"}, {"a/b", "", 0, "a/b"},
      {"/a", "", 1, "a"},      {"..", "..", 1, ""},     {"...", "..", 0, "..."},
  };
  for (auto &c : cases) {
    StrRef p(c.path);
    EXPECT_EQ(PathUNIX::IsUnder(&p, c.prefix), c.under) << c.path << " " << c.prefix;
    EXPECT_EQ(S(p), c.rest) << c.path << " " << c.prefix;
  }
}

// Root and argument are joined by exactly one slash: "/w/" does not get a second, and an empty
// root still gets one.
TEST(PathUNIX, SetCanon) {
  JoinCase cases[] = {
      {"/w", "a/b", "/w/a/b"},
      {"/w/", "a", "/w/a"},
      {"", "a", "/a"},
      {"/", "a", "/a"},
  };
  for (auto &c : cases) CheckSetCanon("UNIX", c);
}

// "." and ".." are worked off only at the start of the argument: "./a/./b" keeps its inner "./".
// Each leading ".." takes one folder off the root, an absolute argument replaces the root, and
// "..x" is an ordinary name.
TEST(PathUNIX, SetLocal) {
  JoinCase cases[] = {
      {"/w", "../x", "/x"},      {"/w", "./a/./b", "/w/a/./b"}, {"/w", "/abs/f", "/abs/f"}, {"", "f", "/f"},
      {"/w/v", "../../x", "/x"}, {"/w/v", "./../x", "/w/x"},    {"/w", "..", "/"},          {"/w", ".", "/w"},
      {"/w/", "f", "/w/f"},      {"/w", "..x", "/w/..x"},
  };
  for (auto &c : cases) CheckSetLocal("UNIX", c);
}

// The appended part starts with a slash whether or not the root ends in one. Case counts in this
// syntax, so "/W/a" is not under "/w".
TEST(PathUNIX, GetCanon) {
  CanonCase cases[] = {
      {"/w/a/b", "/w", 1, "/a/b"}, {"/w/a/b", "/w/", 1, "/a/b"}, {"/w/a/b", "/wx", 0, ""},
      {"/w", "/w", 1, ""},         {"/W/a", "/w", 0, ""},
  };
  for (auto &c : cases) CheckGetCanon("UNIX", c);
}

// A trailing slash stays with the part cut off: "a/b/" splits into "a" and "b/". "/a" keeps its
// root slash, and "/" and the empty path cannot go up and return 0.
TEST(PathUNIX, ToParent) {
  ParentCase cases[] = {
      {"/a/b/c", "/a/b", "c", 1}, {"/a", "/", "a", 1}, {"a", "", "a", 1},
      {"/", "/", "", 0},          {"", "", "", 0},     {"a/b/", "a", "b/", 1},
  };
  for (auto &c : cases) CheckToParent("UNIX", c);
}

TEST(PathUNIX, RootMayBeTheObjectItself) {
  PathUNIX p;
  p.Set("/w/sub");
  // Root and destination are the same object, so the root must not be cleared before it has been
  // read. "/w/sub" with "../f" gives "/w/f", and joining "g" to that gives "/w/f/g".
  p.SetLocal(p, StrRef("../f"));
  EXPECT_EQ(S(p), "/w/f");
  p.SetCanon(p, StrRef("g"));
  EXPECT_EQ(S(p), "/w/f/g");
}

class PathNTTest : public testing::Test {
 protected:
  // The character set is shared by the whole process and changes how bytes are split and compared,
  // so it is reset even after a failed test.
  void TearDown() override { FileSys::SetCharSet(0); }
};

// Letter case is ignored and "/" matches "\" here, unlike in the UNIX syntax.
TEST_F(PathNTTest, IsUnder) {
  struct {
    const char *path, *prefix;
    int under;
    const char *rest;
  } cases[] = {
      {"D:\\WS\\a", "d:\\ws", 1, "a"}, {"D:/ws/a", "D:\\ws", 1, "a"},       {"D:\\ws\\a", "D:\\ws\\", 1, "a"},
      {"D:\\ws", "D:\\ws", 1, ""},     {"D:\\wsx", "D:\\ws", 0, "D:\\wsx"},
  };
  for (auto &c : cases) {
    StrRef p(c.path);
    EXPECT_EQ(PathNT::IsUnder(&p, c.prefix), c.under) << c.path << " " << c.prefix;
    EXPECT_EQ(S(p), c.rest) << c.path << " " << c.prefix;
  }
}

// Slashes in the argument become backslashes, but the root is kept as given, so "D:/ws/" with
// "a/b" mixes both. A root of "null" or an empty one adds nothing, not even a separator.
TEST_F(PathNTTest, SetCanon) {
  JoinCase cases[] = {
      {"D:\\ws", "a/b", "D:\\ws\\a\\b"},
      {"D:\\ws\\", "a", "D:\\ws\\a"},
      {"D:/ws/", "a/b", "D:/ws/a\\b"},
      {"null", "a/b", "a\\b"},
      {"", "a", "a"},
  };
  for (auto &c : cases) CheckSetCanon("NT", c);
}

// "\abs" drops the folders but keeps the drive, while a path with its own drive or a "\\srv" start
// replaces the root entirely. An empty root puts a backslash in front, which SetCanon does not.
TEST_F(PathNTTest, SetLocal) {
  JoinCase cases[] = {
      {"D:\\ws", "a\\b", "D:\\ws\\a\\b"},
      {"D:\\ws", "..\\x", "D:\\x"},
      {"D:\\ws", ".\\a", "D:\\ws\\a"},
      {"D:\\ws", "\\abs", "D:\\abs"},
      {"D:\\ws", "E:\\x", "E:\\x"},
      // A drive-relative path does not take the root of another drive.
      {"D:\\ws", "E:x", "E:\\x"},
      {"D:\\ws", "\\\\srv\\share\\f", "\\\\srv\\share\\f"},
      {"", "f", "\\f"},
      {"D:\\", "f", "D:\\f"},
  };
  for (auto &c : cases) CheckSetLocal("NT", c);
}

// The root is matched without regard to case, and the rest comes out with forward slashes. With
// the root "null" every part of "a\b" is taken, and the leading slash is added.
TEST_F(PathNTTest, GetCanon) {
  CanonCase cases[] = {
      {"d:\\WS\\a\\b", "D:\\ws", 1, "/a/b"},
      {"D:\\ws", "D:\\ws", 1, ""},
      {"D:\\wsx\\a", "D:\\ws", 0, ""},
      {"a\\b", "null", 1, "/a/b"},
  };
  for (auto &c : cases) CheckGetCanon("NT", c);
}

// The climb stops at the drive root "D:\", which keeps its backslash. A trailing backslash goes
// with the part cut off, as in the UNIX syntax.
TEST_F(PathNTTest, ToParent) {
  ParentCase cases[] = {
      {"D:\\a\\b", "D:\\a", "b", 1},     {"D:\\a", "D:\\", "a", 1}, {"D:\\", "D:\\", "", 0},
      {"D:\\a\\b\\", "D:\\a", "b\\", 1}, {"a\\b", "a", "b", 1},     {"\\\\srv\\share", "\\\\srv", "share", 1},
  };
  for (auto &c : cases) CheckToParent("NT", c);
}

TEST_F(PathNTTest, DoubleByteCharacterEndingInBackslashIsNotSplit) {
  // 0x95 0x5C is one Shift-JIS character whose second byte is "\".
  const char *path = "D:\\a\\x\x95\x5C";
  FileSys::SetCharSet(CharSetCvt::CsShiftJis);
  CheckToParent("NT", {path, "D:\\a", "x\x95\x5C", 1});
  CheckGetCanon("NT", {path, "D:\\a", 1, "/x\x95\x5C"});
  // The root's last byte looks like a separator but belongs to the character, so a real backslash
  // must still be added before "f".
  CheckSetCanon("NT", {"D:\\x\x95\x5C", "f", "D:\\x\x95\x5C\\f"});

  // Byte by byte the same text ends in a separator.
  FileSys::SetCharSet(CharSetCvt::CsNone);
  // The result is the same as under Shift-JIS but for another reason: the last byte now is a
  // trailing separator, and that stays with the file part. GetCanon shows the difference, since it
  // turns the byte into "/".
  CheckToParent("NT", {path, "D:\\a", "x\x95\x5C", 1});
  CheckGetCanon("NT", {path, "D:\\a", 1, "/x\x95/"});
}

TEST_F(PathNTTest, CaseIsFoldedInAsciiLettersOnly) {
  // Shift-JIS 83 41 and 83 61 are two different characters whose second
  // bytes are "A" and "a"; beside them ASCII letters still fold.
  FileSys::SetCharSet(CharSetCvt::CsShiftJis);
  struct {
    const char *path, *prefix;
    int under;
  } cases[] = {
      {"D:\\\x83\x61\\f", "D:\\\x83\x41", 0},
      {"D:\\\x83\x41\\f", "D:\\\x83\x61", 0},
      {"D:\\\x83\x41\\f", "D:\\\x83\x41", 1},
      {"d:\\WS\x83\x41\\f", "D:\\ws\x83\x41", 1},
  };
  for (auto &c : cases) {
    StrRef p(c.path);
    EXPECT_EQ(PathNT::IsUnder(&p, c.prefix), c.under) << c.path << " " << c.prefix;
  }
  // GetCanon must follow the same rule as IsUnder, so folding the second byte here would wrongly
  // append "/f".
  CheckGetCanon("NT", {"D:\\\x83\x61\\f", "D:\\\x83\x41", 0, ""});
}

TEST(PathMAC, SetCanonAndSetLocal) {
  JoinCase canon[] = {
      {"Vol:ws", "a/b", "Vol:ws:a:b"},
      {"Vol:ws:", "a", "Vol:ws:a"},
      {"", "a", ":a"},
  };
  for (auto &c : canon) CheckSetCanon("Mac", c);
  // A colon inside the argument makes it a full path that replaces the root, while ":f" and "f"
  // both go below it. Each further leading colon climbs one folder: from "Vol:ws:sub", "::f" gives
  // "Vol:ws:f" and ":::f" gives "Vol:f".
  JoinCase local[] = {
      {"Vol:ws", "Other:f", "Other:f"},  {"Vol:ws", ":f", "Vol:ws:f"},    {"Vol:ws", "f", "Vol:ws:f"},
      {"Vol:ws:sub", "::f", "Vol:ws:f"}, {"Vol:ws:sub", ":::f", "Vol:f"},
  };
  for (auto &c : local) CheckSetLocal("Mac", c);
}

TEST(PathMAC, GetCanonAndToParent) {
  CanonCase canon[] = {
      {"vol:WS:a:b", "Vol:ws", 1, "/a/b"},
      {"Vol:ws", "Vol:ws", 1, ""},
      {"Vol:wsx:a", "Vol:ws", 0, ""},
  };
  for (auto &c : canon) CheckGetCanon("Mac", c);
  // At the top the path stays and the return value is 0, yet the file part is still filled in:
  // "Vol" gives "Vol" and ":a" gives "a". Only the return value tells whether anything was cut
  // off.
  ParentCase parent[] = {
      {"Vol:a", "Vol", "a", 1},
      {"Vol:a:b", "Vol:a", "b", 1},
      {"Vol", "Vol", "Vol", 0},
      {":a", ":a", "a", 0},
  };
  for (auto &c : parent) CheckToParent("Mac", c);
}

// The folders of the argument go inside the brackets, joined by dots, and the last part follows as
// the file name. A name without a dot gets one at the end, as in "readme.". [000000] is the top of
// the device and gives way to the first real folder.
TEST(PathVMS, SetCanon) {
  JoinCase cases[] = {
      {"DKA0:[WS]", "a/b/f.c", "DKA0:[WS.a.b]f.c"},
      {"DKA0:[WS]", "readme", "DKA0:[WS]readme."},
      {"DKA0:[000000]", "a/f.c", "DKA0:[a]f.c"},
      {"DKA0:", "a/f.c", "DKA0:[a]f.c"},
  };
  for (auto &c : cases) CheckSetCanon("vms", c);
}

// "[A.B]" replaces the folders but keeps the device, "[.A]" goes below the root's folder, and "-"
// goes up one. "[-.X]" does both, turning [WS.SUB] into [WS.X], and going up from a single folder
// ends at [000000].
TEST(PathVMS, SetLocal) {
  JoinCase cases[] = {
      {"DKA0:[WS]", "DKB1:[X]y.z", "DKB1:[X]y.z"},
      {"DKA0:[WS]", "f.c", "DKA0:[WS]f.c"},
      {"DKA0:[WS]", "f", "DKA0:[WS]f."},
      {"DKA0:[WS]", "[A.B]f.c", "DKA0:[A.B]f.c"},
      {"DKA0:[WS]", "[.A]f.c", "DKA0:[WS.A]f.c"},
      {"DKA0:[WS.SUB]", "[-]f.c", "DKA0:[WS]f.c"},
      {"DKA0:[WS.SUB]", "[-.X]f.c", "DKA0:[WS.X]f.c"},
      {"DKA0:[WS]", "[-]f.c", "DKA0:[000000]f.c"},
  };
  for (auto &c : cases) CheckSetLocal("vms", c);
}

TEST(PathVMS, GetCanonAndToParent) {
  // Case is ignored in matching the root, the dot that SetCanon adds to a bare name is dropped
  // again, and a device alone serves as the root of all its folders.
  CanonCase canon[] = {
      {"DKA0:[WS.A.B]F.C", "DKA0:[WS]", 1, "/A/B/F.C"},
      {"dka0:[ws]readme.", "DKA0:[WS]", 1, "/readme"},
      {"DKA0:[WS]", "DKA0:[WS]", 1, ""},
      {"DKA0:[A]F.C", "DKA0:", 1, "/A/F.C"},
      {"DKA0:[WSX]F.C", "DKA0:[WS]", 0, ""},
  };
  for (auto &c : canon) CheckGetCanon("vms", c);
  // The file name comes off first and leaves the folders whole. After that a folder is removed
  // with an empty file part, until [000000] returns 0. "f.c" has no folder, so it stays and
  // returns 0 although the file part is filled in.
  ParentCase parent[] = {
      {"DKA0:[A.B]f.c", "DKA0:[A.B]", "f.c", 1},
      {"DKA0:[A.B]", "DKA0:[A]", "", 1},
      {"DKA0:[A]", "DKA0:[000000]", "", 1},
      {"DKA0:[000000]", "DKA0:[000000]", "", 0},
      {"f.c", "f.c", "f.c", 0},
  };
  for (auto &c : parent) CheckToParent("vms", c);
}

}  // namespace
