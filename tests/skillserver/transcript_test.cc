// Transcript cases: each file under tests/data/skillserver/cases holds the
// lines fed to vxskillserver and what must come back: its standard output,
// the commands the server received, files left in the workspace and the
// exit status. Run with VX_UPDATE_TRANSCRIPTS=1 to rewrite the expectations
// after an intended change; review the diff before committing it.
//
// A case file is a comment followed by sections, each opened by a line
// "--- HEAD" and holding every byte up to the next such line:
//   scenario          the server's scenario (default: commands.vxs); "scenario none": no server
//   file NAME         a file made in the workspace before the run; a last line
//                     "<no line end>" takes the newline before it away
//   input             standard input; "<CR>" stands for a carriage return
//   stdout            expected standard output in the stable form (skillrun.h)
//   server            the "user-" messages the server received
//   result NAME       expected contents of a workspace file after the run
//   status            expected exit status
// "$WORK" in files and input is the workspace folder.

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "skillrun.h"
#include "testdprocess.h"
#include "testenv.h"

namespace {

struct Section {
  std::string head;
  std::string body;
};

struct CaseFile {
  std::string preamble;
  std::vector<Section> sections;

  Section *Find(const std::string &head) {
    for (Section &s : sections)
      if (s.head == head) return &s;
    return nullptr;
  }
  // The section, added at the end when missing.
  Section &Get(const std::string &head) {
    if (Section *s = Find(head)) return *s;
    sections.push_back({head, ""});
    return sections.back();
  }
};

// The lines of `text`, each with its newline (the last one may have none).
std::vector<std::string> LinesOf(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

CaseFile ParseCase(const std::string &text) {
  CaseFile c;
  std::string *into = &c.preamble;
  for (const std::string &line : LinesOf(text)) {
    if (line.compare(0, 4, "--- ") == 0) {
      std::string head = line.substr(4);
      if (!head.empty() && head.back() == '\n') head.pop_back();
      c.sections.push_back({head, ""});
      into = &c.sections.back().body;
    } else {
      *into += line;
    }
  }
  return c;
}

std::string FormatCase(const CaseFile &c) {
  std::string out = c.preamble;
  for (const Section &s : c.sections) out += "--- " + s.head + "\n" + s.body;
  return out;
}

std::string DataDir() { return vxtest::SourceDir() + "/tests/data/skillserver"; }

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  if (DIR *d = opendir((DataDir() + "/cases").c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The "user-" messages of a server transcript, with their variables.
std::string ReceivedCommands(const std::string &transcript) {
  std::string out;
  bool in = false;
  for (const std::string &line : LinesOf(transcript)) {
    if (line.compare(0, 2, "  ") != 0) in = line.compare(0, 7, "< user-") == 0;
    if (in) out += line;
  }
  return out;
}

std::string FileBody(std::string body) {
  static const std::string noEnd = "\n<no line end>\n";
  if (body.size() >= noEnd.size() && body.compare(body.size() - noEnd.size(), noEnd.size(), noEnd) == 0)
    body.erase(body.size() - noEnd.size());
  return body;
}

class SkillTranscript : public testing::TestWithParam<std::string> {};

TEST_P(SkillTranscript, MatchesExpectations) {
  const std::string path = DataDir() + "/cases/" + GetParam() + ".txt";
  CaseFile c = ParseCase(vxtest::ReadFile(path));
  vxtest::TempDir work;

  for (const Section &s : c.sections)
    if (s.head.compare(0, 5, "file ") == 0)
      vxtest::WriteFile(work.Sub(s.head.substr(5)), FileBody(ReplaceAll(s.body, "$WORK", work.path())));

  TestdProcess server;
  int port;
  const Section *scenario = c.Find("scenario");
  if (c.Find("scenario none")) {
    port = UnusedPort();
  } else {
    std::string text = scenario ? scenario->body : vxtest::ReadFile(DataDir() + "/commands.vxs");
    ASSERT_TRUE(server.Start(text));
    port = server.port();
  }

  Section *inputSection = c.Find("input");
  ASSERT_NE(inputSection, nullptr) << path << " has no input section";
  std::string input = ReplaceAll(ReplaceAll(inputSection->body, "$WORK", work.path()), "<CR>", "\r");
  vxtest::RunResult r =
      vxtest::Run({vxtest::BuiltProgram("vxskillserver")}, SkillRunOptions(work.path(), port, input));

  std::vector<Section> actual = {{"stdout", Stable(r.out, work.path(), port)},
                                 {"status", std::to_string(r.status) + "\n"}};
  if (server.port() > 0) {
    server.Stop();
    actual.push_back({"server", Stable(ReceivedCommands(server.transcript()), work.path(), port)});
  }
  for (const Section &s : c.sections) {
    if (s.head.compare(0, 7, "result ") != 0) continue;
    std::string file = work.Sub(s.head.substr(7));
    actual.push_back({s.head, vxtest::FileExists(file) ? Stable(vxtest::ReadFile(file), work.path(), port)
                                                       : std::string("<missing>\n")});
  }

  if (std::getenv("VX_UPDATE_TRANSCRIPTS")) {
    for (const Section &a : actual) c.Get(a.head).body = a.body;
    vxtest::WriteFile(path, FormatCase(c));
    return;
  }
  for (const Section &a : actual) {
    const Section *want = c.Find(a.head);
    ASSERT_NE(want, nullptr) << path << " has no \"" << a.head << "\" section; got:\n" << a.body;
    EXPECT_EQ(a.body, want->body) << path << ", section " << a.head << "; standard error:\n" << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SkillTranscript, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string> &i) {
                           std::string n = i.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
