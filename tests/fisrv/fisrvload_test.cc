// Load: 8 clients at once, each on its own connection, make 10,000 requests
// between them; every answer must be exact, and the server must end cleanly
// afterwards (under the sanitizers a leak would turn its exit status nonzero).

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fisrvfixture.h"
#include "mps/mps.h"
#include "rcsfixture.h"

namespace {

// The reply is compared character by character with the printed answer, so its spacing and quoting
// matter.
struct LoadRequest {
  std::string args;  // the six arguments in the text form, as one list
  std::string reply;
};

// Runs in a forked child: count requests round the table, 0 when all were
// answered exactly.
int RunClient(const std::string &names, const std::vector<LoadRequest> &table, int count, int offset) {
  // Set before the first MPS call, and only in this child's environment, so the other clients and
  // the parent are unaffected.
  setenv("MPS_DIR", names.c_str(), 1);
  mpscInit(nullptr, nullptr);
  mpsHandle *h = mpsImport("vxfisrv", nullptr, "2.0", nullptr, nullptr);
  // Status 2 means that no connection was made; 1 means a failed call or a wrong answer.
  if (!h) return 2;
  std::vector<mpsObj *> args;
  // Parsed once and sent again in every round, so these lists must live until the loop is over.
  for (const LoadRequest &r : table) args.push_back(mpsParseText(r.args.c_str(), nullptr));
  int bad = 0;
  for (int i = 0; i < count && !bad; ++i) {
    // The offset makes the clients start at different rows, which mixes the kinds of request. With
    // seven rows, client 3 starts at row 3 and client 7 wraps round to row 0.
    size_t k = static_cast<size_t>(i + offset) % table.size();
    mpsObj *result = nullptr;
    char *err = nullptr;
    if (mpsCall(h, "gdmIfsMsgHandler", args[k], &result, &err) != MPS_CALL_ANSWER) {
      fprintf(stderr, "request %d: %s\n", i, err ? err : "");
      bad = 1;
    } else {
      char *text = mpsListText(result);
      if (table[k].reply != text) {
        fprintf(stderr, "request %d: got %s\nwanted %s\n", i, text, table[k].reply.c_str());
        bad = 1;
      }
      free(text);
    }
    // Both pointers start as null in each round, so they can be released here whether the call
    // succeeded or not.
    free(err);
    mpsFree(result);
  }
  for (mpsObj *a : args) mpsFree(a);
  mpscExit();
  return bad;
}

TEST(FisrvLoad, TenThousandRequestsFromEightClients) {
  gdmtest::Workspace ws;
  ws.CheckIn("a", "abc\n", "log", "2005-01-02 03:04:05");
  ws.Touch("a");
  ws.Touch("d/x");
  // The author depends on who runs the test, so the expected reply takes it from rlog instead of a
  // fixed name.
  std::string author = gdmtest::Rlog(ws.ArchiveOf("a"))["1.1"].author;
  std::string a = fisrvtest::Q(ws.work() + "/a");
  std::string d = fisrvtest::Q(ws.work() + "/d");

  // The last two rows are refused requests. Their errors travel inside an ordinary answer, so
  // RunClient still expects MPS_CALL_ANSWER for them. In the "ISMAN?" row three names go in and a
  // single entry comes back.
  const std::vector<LoadRequest> table = {
      {"(\"\" \"\" (\"MOD\" \"CIV\") \"\" \"\" (" + a + " " + a + "))",
       R"(((1 (("CIV" "1") "MOD") nil) (2 (("CIV" "1") "MOD") nil)))"},
      {"(\"\" \"\" (\"HISTORY\" \"AUTH\" \"DMSTATE\") \"\" \"\" (" + a + "))",
       "((1 nil (((\"VERS\" \"1.1\") (\"AUTH\" " + fisrvtest::Q(author) + ") (\"DMSTATE\" \"CI\")))))"},
      {"(\"\" \"\" (\"mod\" \"recurse\") \"\" \"\" (" + d + "))", R"(((1 ("DIR") (("x" ("MOD") nil)))))"},
      {"(\"\" \"\" (\"ISMAN?\") \"\" \"\" (" + a + " \"\" " + a + "))", "((1 1))"},
      {"(\"\" \"\" (\"OPERATION\") \"\" \"gdmNothing\" nil)", R"(((0 "OPSTATUS" "0") nil))"},
      {"(\"\" \"\" (\"SUBMO\") \"\" \"\" (" + a + "))",
       R"(((1 (("ERR" "ERROR" "ZIRE doesn't support submit model")) nil)))"},
      {"(\"\")", R"(((0 (("ERR" "FATAL" "Illegal info server input format found")) nil)))"},
  };

  vxtest::TempDir dir;
  fisrvtest::Server server(dir.path());
  // Must be set before Start, as the server gets its environment there. The short idle time lets
  // it end by itself once the clients have left, which WaitExit below relies on.
  server.env()["VXFISRV_IDLE_SECONDS"] = "1";
  ASSERT_TRUE(server.Start());

  // The division leaves no remainder: 10000 / 8 is 1250 requests for each client.
  const int kClients = 8, kRequests = 10000;
  std::vector<pid_t> clients;
  for (int c = 0; c < kClients; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit keeps the child from returning into the test, where it would run the parent's
    // destructors and report results a second time.
    if (pid == 0) _exit(RunClient(server.namesDir(), table, kRequests / kClients, c));
    clients.push_back(pid);
  }
  for (pid_t pid : clients) {
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // A client ended by a signal fails here too, since WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "client " << pid << " status " << st;
  }
  // The server's own output is shown only if the check on its exit status fails.
  std::string capture = server.tmpDir() + "/fisrv_stdouterr." + std::to_string(server.pid());
  EXPECT_EQ(server.WaitExit(60), 0) << "the server did not end cleanly after its clients left:\n"
                                    << (vxtest::FileExists(capture) ? vxtest::ReadFile(capture) : "");
}

}  // namespace
