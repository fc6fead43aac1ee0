// The fixture of the depot's end-to-end tests: vxtestd -r on a fresh
// root, and vxskillserver run as the designers' command servers (each run
// one connection) in a workspace folder of their own under one temporary
// folder, which the fixture owns and removes.

#ifndef VX_TESTS_VXTESTD_DEPOTFIXTURE_H
#define VX_TESTS_VXTESTD_DEPOTFIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "skillrun.h"
#include "testdprocess.h"
#include "testenv.h"

using Lines = std::vector<std::string>;

inline bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

class Depot : public testing::Test {
 protected:
  void SetUp() override {
    if (vxtest::BuiltProgram("vxskillserver").empty()) GTEST_SKIP() << "vxskillserver is not built";
    ASSERT_TRUE(Start());
  }

  bool Start(const std::vector<std::string> &extra = {}) {
    server = std::make_unique<TestdProcess>();
    std::vector<std::string> flags = {"-r", root()};
    flags.insert(flags.end(), extra.begin(), extra.end());
    return server->Start("", flags);
  }
  std::string root() const { return top.Sub("depot"); }

  // A workspace folder of its own for each client name.
  std::string Ws(const std::string &client) {
    std::string p = top.Sub(client);
    mkdir(p.c_str(), 0755);
    return p;
  }

  // One command server run as `user` in workspace `client`: each line is
  // a command for it, except a line "= TEXT", which answers the prompt of
  // the command before. The output with the folders and dates made stable.
  std::string Session(const std::string &user, const std::string &client, const Lines &lines,
                      int *status = nullptr) {
    std::string ws = Ws(client), input;
    for (const std::string &l : lines)
      input +=
          l.compare(0, 2, "= ") == 0 ? l.substr(2) + "\n" : "-u " + user + " -c " + client + " " + l + "\n";
    vxtest::RunResult r =
        vxtest::Run({vxtest::BuiltProgram("vxskillserver")}, SkillRunOptions(ws, server->port(), input));
    if (status) *status = r.status;
    return Stable(r.out);
  }

  std::string Stable(const std::string &out) {
    std::string s = ReplaceAll(ReplaceAll(out, root(), "$ROOT"), top.path(), "$TOP");
    s = ReplaceAll(ReplaceAll(s, "vxskillservercmddoneerr", "<doneerr>\n"), "vxskillservercmddone",
                   "<done>\n");
    // The help request an ending command server runs is the same every time.
    s = s.substr(0, s.rfind("Commands of the local depot server:"));
    return std::regex_replace(s, std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d"), "DATE");
  }

  std::string File(const std::string &client, const std::string &rel) {
    return vxtest::ReadFile(top.Sub(client + "/" + rel));
  }
  void Put(const std::string &client, const std::string &rel, const std::string &text) {
    std::string p = top.Sub(client + "/" + rel);
    chmod(p.c_str(), 0644);
    vxtest::WriteFile(p, text);
  }
  mode_t Mode(const std::string &client, const std::string &rel) {
    struct stat st {};
    stat(top.Sub(client + "/" + rel).c_str(), &st);
    return st.st_mode & 0777;
  }

  // ann adds lib/cell/sch.txt with `text` and submits it; bob syncs it.
  void Shared(const std::string &text) {
    Ws("ws1");
    vxtest::WriteFile(top.Sub("ws1/lib/cell/sch.txt"), text);
    Session("ann", "ws1", {"add lib/cell/sch.txt", "submit -d first"});
    Session("bob", "ws2", {"sync"});
  }

  // Then both open it, ann changes the first line and bob the last.
  void BothEdit() {
    Shared("a\nb\nc\n");
    Session("ann", "ws1", {"edit lib/cell/sch.txt"});
    Session("bob", "ws2", {"edit lib/cell/sch.txt"});
    Put("ws1", "lib/cell/sch.txt", "A\nb\nc\n");
    Put("ws2", "lib/cell/sch.txt", "a\nb\nC\n");
  }

  vxtest::TempDir top;
  std::unique_ptr<TestdProcess> server;
};

#endif
