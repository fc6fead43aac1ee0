// Apple files end to end: the command server against the local test server
// writes an AppleSingle stream as a data file and a "%" header file, sends
// the same stream back, changes and removes both files, and refuses hostile
// streams without leaving any file behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "applestream.h"
#include "direntries.h"
#include "md5text.h"
#include "testdprocess.h"
#include "testenv.h"

namespace {

// Bytes of every value, the same on every run.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (char &c : s) {
    // Unsigned arithmetic wraps, so a given seed yields the same bytes on every run. The byte
    // comes from bits 16 to 23 because the low bits of such a generator repeat after very short
    // periods.
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

// A transcript value back to its bytes, or for a summarised one the
// length and digest ("<LENGTH bytes md5 DIGEST>") in `length`/`digest`.
std::string Unquote(const std::string &v, size_t *length, std::string *digest) {
  // A literal value starts with its opening quote, so a leading "<" can only mean a summary, even
  // when the data itself begins with "<".
  if (!v.empty() && v[0] == '<') {
    // Holds 32 hex digits and the terminator. The width in the format keeps the closing ">" out of
    // a full digest.
    char hex[33] = {0};
    std::sscanf(v.c_str(), "<%zu bytes md5 %32s", length, hex);
    *digest = hex;
    return {};
  }
  std::string out;
  // Starts after the opening quote and stops before the closing one.
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] != '\\') {
      out += v[i];
      continue;
    }
    char c = v[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c == 'x') {
      // For \x0d, i stands on the "x": the two digits after it become byte 13, and i moves to the
      // "d" so that the loop's own step goes past it. An escape not listed here stands for the
      // character itself.
      out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  *length = out.size();
  digest->clear();
  return out;
}

// Checks that the "data" of the server function `write`, piece after
// piece, is exactly `expected`.
void ExpectSent(const std::string &transcript, const std::string &write, const std::string &expected) {
  std::istringstream in(transcript);
  std::string line;
  size_t at = 0;
  bool inWrite = false;
  while (std::getline(in, line)) {
    // Only a line starting with "< " changes the state, so data lines of other functions are
    // skipped and several writes in a row add up.
    if (line.rfind("< ", 0) == 0) inWrite = line == "< " + write;
    if (!inWrite || line.rfind("  data=", 0) != 0) continue;
    size_t length = 0;
    std::string digest;
    std::string bytes = Unquote(line.substr(7), &length, &digest);
    // Keeps the substr calls below within range. A failure returns from this helper only, and the
    // calling test goes on.
    ASSERT_LE(at + length, expected.size()) << "more bytes sent than expected";
    if (digest.empty())
      EXPECT_EQ(bytes, expected.substr(at, length)) << "at byte " << at;
    else
      EXPECT_EQ(digest, Md5(expected.substr(at, length))) << "at byte " << at;
    at += length;
  }
  // Catches a transfer that stops early, or one with no write at all, which the checks on single
  // pieces would pass.
  EXPECT_EQ(at, expected.size()) << transcript.substr(0, 4000);
}

// The return type needs the word struct because a function has the same name. A failed call is
// reported, and the caller then gets an all-zero record.
struct stat StatOf(const std::string &path) {
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Each test gets a new fixture and so new directories, but the cases looped over inside one test
// share them. That is why those loops make their own server and target directory.
class ClientApple : public testing::Test {
 protected:
  // Skipping here also keeps the test body from running.
  void SetUp() override {
    skill = vxtest::BuiltProgram("vxskillserver");
    if (skill.empty() || vxtest::BuiltProgram("vxtestd").empty()) GTEST_SKIP() << "servers not built";
  }

  // Starts a server that writes `stream` on "apple-write".
  bool StartServer(TestdProcess *server, const std::string &stream) {
    vxtest::WriteFile(server->dir().Sub("stream.as"), stream);
    return server->Start(vxtest::ReadFile(vxtest::SourceDir() + "/tests/data/clientapple/apple_file.vxs"));
  }

  // Runs the command server on one command for the file `path` of `type`.
  vxtest::RunResult RunSkill(const TestdProcess &server, const std::string &command, const std::string &path,
                             const std::string &type) {
    vxtest::RunOptions opts;
    opts.input = command + " " + path + " " + type + "\n";
    opts.env = {{"VXPORT", server.address()},
                {"VXCLIENT", "ws"},
                {"VXUSER", "jo"},
                {"PWD", ws.path()},
                {"TEMP", tmp.path()}};
    // Settings of the calling environment must not reach the command server, or results would
    // depend on who runs the test.
    opts.unsetEnv = {"VXCONFIG", "VXPASSWD", "VXCHARSET", "VXLANGUAGE", "TMP"};
    opts.cwd = ws.path();
    opts.timeoutSeconds = 60;
    return vxtest::Run({skill}, opts);
  }

  // Failure is read from the command server's output text; the exit status is not consulted.
  static bool Failed(const vxtest::RunResult &r) {
    return r.out.find("vxskillservercmddoneerr") != std::string::npos;
  }

  std::string skill;
  vxtest::TempDir ws;
  // The temporary directory of the command server, for the spill file.
  vxtest::TempDir tmp;
};

TEST_F(ClientApple, WrittenSentBackChangedAndRemovedThroughTheCommandServer) {
  const std::string data = "0123456789";
  const std::string resource = "resource fork, 20 b.";
  struct Case {
    const char *type;
    std::string rsrc;
    bool exec;
  } cases[] = {
      {"C", resource, false},
      {"D", resource, false},
      {"E", resource, true},
      // Beyond what the combine keeps in memory.
      {"F", Bytes(150 * 1024, 7), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // Resource fork first, then data: with the 20-byte resource the descriptors end at 50, the
    // resource starts there and the data at 70. The stream sent back is compared byte for byte, so
    // this order matters.
    const std::string stream = Stream(kSingle, {{2, c.rsrc}, {1, data}});
    TestdProcess server;
    ASSERT_TRUE(StartServer(&server, stream));
    vxtest::TempDir dir;
    const std::string file = dir.Sub("d/f");
    const std::string header = dir.Sub("d/%f");

    // Twice: a new file, then one replaced through temporary files.
    for (int pass = 0; pass < 2; ++pass) {
      vxtest::RunResult r = RunSkill(server, "apple-write", file, c.type);
      EXPECT_FALSE(Failed(r)) << r.out << r.err;
      EXPECT_EQ(vxtest::ReadFile(file), data);
      // The header file has the resource entry alone, so its data starts at 38 instead of 50.
      EXPECT_EQ(vxtest::ReadFile(header), Stream(kDouble, {{2, c.rsrc}}));
      // The exact listing also proves that no temporary file remains beside the two.
      EXPECT_EQ(Entries(dir.Sub("d")), (std::vector<std::string>{"%f", "f"}));
    }
    EXPECT_TRUE(Entries(tmp.path()).empty()) << "spill file left behind";
    for (const std::string &p : {file, header}) {
      struct stat st = StatOf(p);
      EXPECT_EQ(st.st_mode & 0222, 0u) << p;
      EXPECT_EQ((st.st_mode & 0111) != 0, c.exec) << p;
      EXPECT_EQ(st.st_mtime, 1234567890) << p;
    }

    // Must run before the mode changes: the transcript check below expects the time set by the
    // write, and the second change replaces it.
    vxtest::RunResult r = RunSkill(server, "apple-send", file, c.type);
    EXPECT_FALSE(Failed(r)) << r.out << r.err;

    r = RunSkill(server, "apple-chmod", file, c.type);
    EXPECT_FALSE(Failed(r)) << r.out << r.err;
    for (const std::string &p : {file, header}) EXPECT_NE(StatOf(p).st_mode & 0200, 0u) << p;
    // The same command again: the first run leaves both files writable, this one makes them
    // read-only with a new time.
    r = RunSkill(server, "apple-chmod", file, c.type);
    EXPECT_FALSE(Failed(r)) << r.out << r.err;
    for (const std::string &p : {file, header}) {
      struct stat st = StatOf(p);
      EXPECT_EQ(st.st_mode & 0222, 0u) << p;
      EXPECT_EQ(st.st_mtime, 1300000000) << p;
    }

    r = RunSkill(server, "apple-delete", file, c.type);
    EXPECT_FALSE(Failed(r)) << r.out << r.err;
    // The folder "d" must be gone too, not only its two files.
    EXPECT_TRUE(Entries(dir.path()).empty());

    EXPECT_EQ(server.Stop(), 0) << server.stderrText();
    std::string t = server.transcript();
    EXPECT_NE(t.find("< dm-AckYes"), std::string::npos) << t;
    EXPECT_EQ(t.find("< dm-AckNo"), std::string::npos) << t;
    EXPECT_NE(t.find("< dm-Open\n  time=\"1234567890\""), std::string::npos) << t;
    EXPECT_NE(t.find("< dm-Sent"), std::string::npos) << t;
    // The two files on disk must combine into the very stream they were split from.
    ExpectSent(t, "dm-Write", stream);
  }
}

TEST_F(ClientApple, MissingHeaderFileDeclinesTheSend) {
  TestdProcess server;
  ASSERT_TRUE(StartServer(&server, ""));
  // There is a data file but no "%f" beside it.
  vxtest::WriteFile(ws.Sub("f"), "data fork");
  vxtest::RunResult r = RunSkill(server, "apple-send", ws.Sub("f"), "D");
  EXPECT_TRUE(Failed(r)) << r.out;
  EXPECT_NE(r.out.find("Unable to read AppleDouble Header."), std::string::npos) << r.out;
  EXPECT_EQ(server.Stop(), 0) << server.stderrText();
  std::string t = server.transcript();
  EXPECT_NE(t.find("< dm-NotSent"), std::string::npos) << t;
  // The refusal has to come before any data is sent.
  EXPECT_EQ(t.find("< dm-Write"), std::string::npos) << t;
}

TEST_F(ClientApple, HostileStreamsFailAndLeaveNoFile) {
  const std::string good = Stream(kSingle, {{2, "resource"}, {1, "data"}});
  std::string manyEntries = good;
  // The entry count sits at bytes 24 and 25, after magic, version and 16 filler bytes. 1001 is
  // 0x03E9, so they become 03 and E9 while the rest stays as it was.
  manyEntries[24] = static_cast<char>(1001 >> 8);
  manyEntries[25] = static_cast<char>(1001 & 0xff);
  std::string badVersion = good;
  // Turns version 0x00020000 into 0x00010000.
  badVersion[5] = 1;
  // Declares a resource fork past the memory limit and ends inside it.
  std::string bigCut = Stream(kSingle, {{2, Bytes(200 * 1024, 3)}, {1, "data"}}).substr(0, 150 * 1024);
  // The good stream is 62 bytes: descriptors to 50, resource to 58, data to the end. The cuts
  // leave 61 bytes, one short in the data, and 53, three bytes into the resource.
  struct Case {
    const char *name;
    std::string stream;
    const char *message;
  } cases[] = {
      {"wrong magic", Be32(0x00051601) + good.substr(4), "Bad AppleSingle/Double header."},
      {"wrong version", badVersion, "Bad AppleSingle/Double header."},
      {"1001 entries", manyEntries, "Bad AppleSingle/Double header."},
      {"bytes after the last entry", good + "x", "AppleSingle/Double corrupted."},
      {"cut inside the data fork", good.substr(0, good.size() - 1),
       "Premature end of AppleSingle/Double data."},
      {"cut inside the resource fork", good.substr(0, 26 + 24 + 3),
       "Premature end of AppleSingle/Double data."},
      {"cut inside a spilled resource fork", bigCut, "Premature end of AppleSingle/Double data."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestdProcess server;
    ASSERT_TRUE(StartServer(&server, c.stream));

    // A new file, and an existing one whose two files must stay as they were.
    vxtest::TempDir dir;
    vxtest::WriteFile(dir.Sub("old"), "old data");
    vxtest::WriteFile(dir.Sub("%old"), "old header");
    for (const char *name : {"new", "old"}) {
      SCOPED_TRACE(name);
      vxtest::RunResult r = RunSkill(server, "apple-write", dir.Sub(name), "D");
      EXPECT_TRUE(Failed(r)) << r.out;
      EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    // Nothing named "new" or "%new" may appear, not even an empty file.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"%old", "old"}));
    EXPECT_EQ(vxtest::ReadFile(dir.Sub("old")), "old data");
    EXPECT_EQ(vxtest::ReadFile(dir.Sub("%old")), "old header");
    EXPECT_TRUE(Entries(tmp.path()).empty()) << "spill file left behind";

    EXPECT_EQ(server.Stop(), 0) << server.stderrText();
    std::string t = server.transcript();
    EXPECT_EQ(t.find("< dm-AckYes"), std::string::npos) << t;
    EXPECT_NE(t.find("< dm-AckNo"), std::string::npos) << t;
  }
}

TEST_F(ClientApple, StreamWithoutDataForkKeepsAnEmptyDataFile) {
  TestdProcess server;
  ASSERT_TRUE(StartServer(&server, Stream(kSingle, {{2, "resource"}})));
  const std::string file = ws.Sub("f");
  vxtest::RunResult r = RunSkill(server, "apple-write", file, "D");
  EXPECT_FALSE(Failed(r)) << r.out;
  EXPECT_EQ(Entries(ws.path()), (std::vector<std::string>{"%f", "f"}));
  EXPECT_EQ(vxtest::ReadFile(file), "");
  EXPECT_EQ(vxtest::ReadFile(ws.Sub("%f")), Stream(kDouble, {{2, "resource"}}));

  r = RunSkill(server, "apple-send", file, "D");
  EXPECT_FALSE(Failed(r)) << r.out;
  EXPECT_EQ(server.Stop(), 0) << server.stderrText();
  // The stream sent back is not the one received: the empty data file becomes a second entry of
  // length zero, which moves the resource from 38 to 50.
  ExpectSent(server.transcript(), "dm-Write", Stream(kSingle, {{2, "resource"}, {1, ""}}));
}

}  // namespace
