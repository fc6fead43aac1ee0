// The command loop in-process, for what the server side never sees: the
// port setting a line's -p leaves behind.

#include "skillserver/skillloop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/clientapi.h"
#include "skillserver/skillclientuser.h"
#include "support/error.h"
#include "testdprocess.h"
#include "testenv.h"

namespace {

// Sends what the loop writes to standard output into a file while alive.
class CapturedStdout {
 public:
  explicit CapturedStdout(const std::string &path) {
    std::fflush(stdout);
    saved_ = dup(1);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
  }
  ~CapturedStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(SkillLoop, PortOptionSetsAndKeepsThePortWithoutReconnecting) {
  TestdProcess server;
  ASSERT_TRUE(server.Start(vxtest::ReadFile(vxtest::SourceDir() + "/tests/data/skillserver/commands.vxs")));
  vxtest::TempDir work;
  skillClientUser ui;
  ClientApi api(&ui);
  api.SetPort(server.address().c_str());
  Error e;
  api.Init(&e);
  ASSERT_FALSE(e.Test());

  struct Step {
    const char *line;
    const char *port;  // the port setting after the line
  } steps[] = {
      {"-pfoo:1 where", "foo:1"}, {"where", "foo:1"}, {"-p bar:2 where", "bar:2"}, {"-p", "bar:2"},
      {"-p -c where", "-c"},
  };
  {
    CapturedStdout capture(work.Sub("out"));
    for (const Step &s : steps) {
      std::vector<char> line(s.line, s.line + std::string(s.line).size() + 1);
      RunSkillLine(&api, line.data());
      EXPECT_EQ(std::string(api.GetPort().Text()), s.port) << s.line;
    }
  }
  api.Final(&e);
  // Every line still ran on the connection opened at the start.
  std::string out = vxtest::ReadFile(work.Sub("out"));
  EXPECT_EQ(out.find("vxskillservercmddoneerr"), std::string::npos) << out;
  server.Stop();
  std::string t = server.transcript();
  size_t runs = 0;
  for (size_t at = t.find("< user-"); at != std::string::npos; at = t.find("< user-", at + 1)) ++runs;
  EXPECT_EQ(runs, sizeof steps / sizeof steps[0]) << t;
}

}  // namespace
