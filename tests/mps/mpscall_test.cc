// mpscall end to end against the mpstestsrv program.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mpstestenv.h"
#include "testenv.h"

namespace {

// Every test gets a fresh fixture and with it a server process of its own, so a test may end its
// server without harming the others.
class Mpscall : public mpstest::NamesDirTest {
 protected:
  void SetUp() override {
    // The override hides the base class's SetUp, so it has to be called here, ahead of the server
    // start.
    NamesDirTest::SetUp();
    mpscall_ = vxtest::BuiltProgram("mpscall");
    std::string server = vxtest::BuiltProgram("mpstestsrv");
    ASSERT_FALSE(mpscall_.empty());
    ASSERT_FALSE(server.empty());
    // The server is registered as version 2.0 while mpscall asks for 1.0 when no -v is given, so
    // calls meant to reach it must pass -v 2.0.
    ASSERT_TRUE(server_.Start("svc", "2.0", server));
  }

  // Sets MPS_DIR for the child to the fixture's own names directory, which is where it looks for
  // the server.
  vxtest::RunResult Call(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {mpscall_};
    argv.insert(argv.end(), args.begin(), args.end());
    vxtest::RunOptions opts;
    opts.env["MPS_DIR"] = names_;
    return vxtest::Run(argv, opts);
  }

  std::string mpscall_;
  mpstest::ServerProcess server_;
};

// The statuses tell apart who refused: 1 for an argument or service name that cannot be used, 2
// for a bad command line or no matching server, 3 for an error from the called procedure. echo
// returns its arguments as one list, so none gives nil and a single list comes back inside
// another. Options are read even after the service name, which is why -2 needs a preceding -- to
// pass as a number.
TEST_F(Mpscall, PrintsAnswersAndExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *out;
    const char *err;  // a part of standard error
  } cases[] = {
      {{"-v", "2.0", "svc", "echo", "(\"STATUS\" \"CO\")", "\"\"", "nil"},
       0,
       "((\"STATUS\" \"CO\") \"\" nil)\n",
       ""},
      {{"-v", "2.0", "svc", "echo"}, 0, "nil\n", ""},
      {{"-v", "2.0", "svc", "echo", "(1 -2 3.5 sym #i(4 5) \"q\\\"\")"},
       0,
       "((1 -2 3.5 sym #i(4 5) \"q\\\"\"))\n",
       ""},
      {{"-v", "2.0", "svc", "concat", "\"a b\"", "\"c\""}, 0, "\"a bc\"\n", ""},
      {{"-v", "2.0", "svc", "concat", "\"a\""}, 3, "", "concat takes 2 to 2 arguments, got 1"},
      {{"-v", "2.0", "svc", "concat", "a", "\"b\""}, 3, "", "argument 1 must be a string, got a symbol"},
      {{"-v", "2.0", "svc", "nosuch"}, 3, "", "no procedure nosuch"},
      {{"-v", "2.0", "other", "echo"}, 2, "", "no server serves other version 2.0"},
      {{"svc", "echo"}, 2, "", "no server serves svc version 1.0"},
      {{"-v", "2.0", "svc", "echo", "(unclosed"}, 1, "", "argument 1 ((unclosed): missing \")\""},
      {{"-v", "2.0", "bad/name", "echo"}, 1, "", "bad service name"},
      {{"svc", "echo", "-v", "2.0", "1"}, 0, "(1)\n", ""},
      {{"-v2.0", "svc", "echo", "--", "-2", "-v"}, 0, "(-2 -v)\n", ""},
      {{"-v", "2.0", "svc", "echo", "-2"}, 2, "", "mpscall: unknown option '-2'\nTry 'mpscall --help'.\n"},
      {{"-v", "2.0", "svc"}, 2, "", "mpscall: no procedure named\nTry 'mpscall --help'.\n"},
      {{}, 2, "", "mpscall: no service named\nTry 'mpscall --help'.\n"},
      {{"-v"}, 2, "", "mpscall: option '-v' needs a value\nTry 'mpscall --help'.\n"},
  };
  for (const Case &c : cases) {
    vxtest::RunResult r = Call(c.args);
    // Labels a failure with the fourth argument, the procedure in rows that begin with -v 2.0, or
    // else with the last one. The row without arguments needs its own branch, as back() on an
    // empty vector is undefined.
    std::string what = c.args.size() > 3 ? c.args[3] : c.args.empty() ? "" : c.args.back();
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << what;
    // An empty err is found in any text, so rows that expect success do not check standard error.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
  }
  // Every call above was one client that went away; the server still serves.
  vxtest::RunResult r = Call({"-v", "2.0", "svc", "touch"});
  EXPECT_EQ(r.out, "1\n");
}

// A names directory that cannot be made is named with the reason, in the
// user's words rather than the system call's.
TEST_F(Mpscall, NamesADirectoryItCannotMake) {
  // Does not go through Call, which would point MPS_DIR at the fixture's directory. Folders cannot
  // be created under /proc, even by root.
  vxtest::RunOptions opts;
  opts.env["MPS_DIR"] = "/proc/no/names";
  vxtest::RunResult r = vxtest::Run({mpscall_, "svc", "echo"}, opts);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mpscall: cannot make the names directory /proc/no/names: No such file or directory\n");
}

TEST_F(Mpscall, QuitEndsTheServer) {
  vxtest::RunResult r = Call({"-v", "2.0", "svc", "quit"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "t\n");
  // Waiting for the process to exit comes before the last call, so that call cannot reach a server
  // still shutting down and must get status 2.
  EXPECT_EQ(server_.Wait(), 0);
  EXPECT_EQ(Call({"-v", "2.0", "svc", "touch"}).status, 2);
}

}  // namespace
