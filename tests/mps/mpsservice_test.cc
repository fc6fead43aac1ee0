// Procedures and calls: type-string checks, the collector, hostile messages
// to a live server, and clients of another user.

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mps/mps.h"
#include "mps/mpsstate.h"
#include "mps/mpswire.h"
#include "mpstestenv.h"

namespace {

using mpstest::Parse;
using mpstest::Text;
using mpstest::U32;

// Counts the runs of First and Wasteful in this process, so a test can tell a call refused
// beforehand from one that ran.
int gRuns;

// Gives back the argument itself and no copy, so the answer and the arguments share an object.
// Without arguments the null result reads as nil.
mpsObj *First(int argc, mpsObj **argv) {
  ++gRuns;
  return argc ? argv[0] : nullptr;
}

// Makes lists it drops on the floor and a fresh answer: only the collector
// keeps this from leaking.
mpsObj *Wasteful(int argc, mpsObj **argv) {
  ++gRuns;
  mpsListN("%s %l", "garbage", mpsNcons(mpsMakeInt(1)));
  // The answer mixes new cells with an argument that belongs to the call. Reading argv[0] relies
  // on the minimum of one argument set in the definition.
  return mpsListN("%d %l", argc, argv[0]);
}

// Calls the service in-process: encodes a call as a client would, serves it
// and gives the answer as "answer: <text>" or "error: <text>".
class MpsDispatch : public mpstest::NamesDirTest {
 protected:
  void SetUp() override {
    NamesDirTest::SetUp();
    gRuns = 0;
    mpsRegErrorHook([](const char *) {});
    // One letter stands for each position: t a string, l a list, g anything, x an integer, f a
    // double, s a symbol. An empty string leaves the types unchecked.
    ASSERT_EQ(mpsDefineProcedure("first", First, 0, 3, "tlg"), 0);
    ASSERT_EQ(mpsDefineProcedure("typed", First, 5, 5, "xfsgt"), 0);
    ASSERT_EQ(mpsDefineProcedure("wasteful", Wasteful, 1, 1, ""), 0);
    ASSERT_EQ(mpsDefineProcedure("hidden", First, 0, 9, ""), 0);
    // The names are given with both %S and %s, and the tests reach all three procedures, so the
    // export takes either form. "hidden" is left out on purpose for the refusal test.
    mpsObj *procs = mpsListN("%S %s %S", "first", "typed", "wasteful");
    service_ = mpsExport("svc", nullptr, "1.0", procs, 0, 0);
    // The list stays the caller's after the export and is freed here, whether or not the export
    // worked.
    mpsFree(procs);
    ASSERT_NE(service_, nullptr);
  }

  std::string Call(const char *procedure, const std::string &argsText) {
    mpsObj *args = Parse(argsText);
    std::string frame, err;
    EXPECT_TRUE(mps::EncodeCall(procedure, args, &frame, &err)) << err;
    mpsFree(args);
    // A frame is a four-byte length followed by the payload. Serve takes the payload alone but
    // returns a whole frame, so four bytes are skipped on the way in and again on the way out.
    std::string answer =
        mps::Serve(service_, reinterpret_cast<const unsigned char *>(frame.data()) + 4, frame.size() - 4);
    mps::Message msg;
    EXPECT_TRUE(mps::DecodeMessage(reinterpret_cast<const unsigned char *>(answer.data()) + 4,
                                   answer.size() - 4, &msg, &err))
        << err;
    std::string out =
        msg.kind == mps::MessageKind::kAnswer ? "answer: " + Text(msg.value) : "error: " + msg.text;
    mpsFree(msg.value);
    return out;
  }

  mpsHandle *service_ = nullptr;
};

TEST_F(MpsDispatch, RunsAMatchingCall) {
  EXPECT_EQ(Call("first", "(\"s\" (1 2) 3)"), "answer: \"s\"");
  // nil passes for the list in position 2, being the empty list, and the third argument may be
  // missing because the minimum is 0.
  EXPECT_EQ(Call("first", "(\"s\" nil)"), "answer: \"s\"");
  EXPECT_EQ(Call("first", "nil"), "answer: nil");
  EXPECT_EQ(Call("typed", "(1 2.5 sym #i(1) \"t\")"), "answer: 1");
  EXPECT_EQ(gRuns, 4);
}

TEST_F(MpsDispatch, RefusesMismatchedCallsWithoutRunning) {
  // Types must match exactly: 1 is no double, 1.5 no integer and a symbol no string. In the rows
  // with a wrong count, the count is what gets reported, as for four arguments to "first".
  struct Case {
    const char *procedure;
    const char *args;
    const char *error;
  } cases[] = {
      {"first", "(1)", "first: argument 1 must be a string, got an integer"},
      {"first", "(sym)", "first: argument 1 must be a string, got a symbol"},
      {"first", "(nil)", "first: argument 1 must be a string, got nil"},
      {"first", "(\"s\" \"not a list\")", "first: argument 2 must be a list, got a string"},
      {"first", "(\"s\" nil 3 4)", "first takes 0 to 3 arguments, got 4"},
      {"typed", "(1.5 2.5 sym 0 \"t\")", "typed: argument 1 must be an integer, got a double"},
      {"typed", "(1 2 sym 0 \"t\")", "typed: argument 2 must be a double, got an integer"},
      {"typed", "(1 2.5 \"sym\" 0 \"t\")", "typed: argument 3 must be a symbol, got a string"},
      {"typed", "(1 2.5 sym 0 #s(\"t\"))", "typed: argument 5 must be a string, got an array"},
      {"typed", "(1 2.5 sym 0)", "typed takes 5 to 5 arguments, got 4"},
      {"nosuch", "nil", "no procedure nosuch in service svc 1.0"},
      {"hidden", "nil", "no procedure hidden in service svc 1.0"},  // defined, not exported
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Call(c.procedure, c.args), std::string("error: ") + c.error) << c.args;
  }
  // None of the refused calls reached First, so the checks come before the procedure runs.
  EXPECT_EQ(gRuns, 0);
}

TEST_F(MpsDispatch, CollectorReclaimsWhatAProcedureMade) {
  mpsUseGC();
  // The sanitizer build reports a leak if the garbage or the answer survive.
  EXPECT_EQ(Call("wasteful", "((a b))"), "answer: (1 (a b))");
  // argc is 1, so the answer is a list of 1 and the argument. The argument must outlive the
  // collection until the answer has been encoded.
  EXPECT_EQ(Call("wasteful", "(\"x\")"), "answer: (1 \"x\")");
  EXPECT_EQ(gRuns, 2);
}

TEST_F(MpsDispatch, ArgumentsAreReclaimedWithoutTheCollector) {
  // The answer is an argument itself; freeing it here would be a double free.
  EXPECT_EQ(Call("first", "(\"s\" ((deep (list))) x)"), "answer: \"s\"");
  mpsObj *mine = mpsMakeString("mine");
  mpsFree(mine);
}

TEST_F(MpsDispatch, AnswersMalformedCallsWithAnError) {
  // The explicit length 8 keeps the leading zero bytes, where a plain C string would end. The
  // escape stops at "j", which is no hex digit, so this is a four-byte tag of 99 and four letters,
  // passed as a payload without a length prefix.
  const std::string garbage("\0\0\0\x63junk", 8);
  std::string answer =
      mps::Serve(service_, reinterpret_cast<const unsigned char *>(garbage.data()), garbage.size());
  mps::Message msg;
  std::string err;
  ASSERT_TRUE(mps::DecodeMessage(reinterpret_cast<const unsigned char *>(answer.data()) + 4,
                                 answer.size() - 4, &msg, &err));
  EXPECT_EQ(msg.kind, mps::MessageKind::kError);
  // rfind with position 0 can only match at the start, so this tests for a prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(msg.text.rfind("malformed message", 0), 0u) << msg.text;
}

// The rows are an unknown type letter, a minimum of 2 above a maximum of 1, an empty name and a
// null function. There is no fixture here, so the test calls mpscExit itself where TearDown would
// otherwise do it.
TEST(MpsDefine, RefusesBadDefinitions) {
  mpsRegErrorHook([](const char *) {});
  EXPECT_EQ(mpsDefineProcedure("p", First, 0, 1, "tz"), -1);
  EXPECT_EQ(mpsDefineProcedure("p", First, 2, 1, "t"), -1);
  EXPECT_EQ(mpsDefineProcedure("", First, 0, 1, "t"), -1);
  EXPECT_EQ(mpsDefineProcedure("p", nullptr, 0, 1, "t"), -1);
  mpscExit();
}

class MpsExport : public mpstest::NamesDirTest {};

TEST_F(MpsExport, RefusesUndefinedProcedures) {
  std::string reported;
  // The hook is a plain function pointer, so its lambda cannot capture; a static pointer carries
  // the address of the local string to it.
  static std::string *sink;
  sink = &reported;
  mpsRegErrorHook([](const char *t) { *sink += t; });
  mpsObj *procs = mpsListN("%S", "undefined");
  EXPECT_EQ(mpsExport("svc", nullptr, "1.0", procs, 0, 0), nullptr);
  mpsFree(procs);
  EXPECT_NE(reported.find("not a defined procedure"), std::string::npos) << reported;
}

// A live server in a child process, spoken to through the real sockets.
class MpsLive : public mpstest::NamesDirTest {
 protected:
  void SetUp() override {
    NamesDirTest::SetUp();
    // Every test gets a server of its own, so its touch counter starts at 0.
    ASSERT_TRUE(server_.Start("svc", "1.0"));
  }
  std::string SocketPath() const { return names_ + "/svc@1.0"; }

  // A raw connection, bypassing the client library.
  int Connect() {
    // The descriptor belongs to the caller, who has to close it.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, SocketPath().c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    return fd;
  }

  // Reads one answer frame; "" at end of stream.
  static std::string ReadAnswer(int fd) {
    std::string in;
    char buf[4096];
    size_t length = 0;
    std::string err;
    // A result of 0 means that more bytes are needed. Afterwards length is the size of the
    // payload, which starts behind the four-byte prefix. Bytes read past that frame are lost with
    // the local buffer, so only one answer should be outstanding at a time.
    while (mps::FrameReady(in, &length, &err) == 0) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return "";
      in.append(buf, size_t(n));
    }
    mps::Message msg;
    if (!mps::DecodeMessage(reinterpret_cast<const unsigned char *>(in.data()) + 4, length, &msg, &err)) {
      return "undecodable: " + err;
    }
    std::string out =
        msg.kind == mps::MessageKind::kError ? "error: " + msg.text : "answer: " + Text(msg.value);
    mpsFree(msg.value);
    return out;
  }

  // Asks the server how often touch ran, through the client library.
  int TouchCount() {
    mpsHandle *h = mpsImport("svc", nullptr, "1.0", nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    mpsObj *result = nullptr;
    EXPECT_EQ(mpsCall(h, "count", nullptr, &result, nullptr), MPS_CALL_ANSWER);
    // -1 cannot be mistaken for a count, so a missing or wrongly typed result fails the caller's
    // comparison.
    int n = result && result->type == MPS_INT ? result->u.i : -1;
    mpsFree(result);
    mpsClose(h);
    return n;
  }

  mpstest::ServerProcess server_;
};

TEST_F(MpsLive, CallsGiveAnswersAndErrorAnswers) {
  mpsHandle *h = mpsImport("svc", nullptr, "1.0", nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  mpsObj *args = Parse("(\"ab\" \"cd\")");
  mpsObj *result;
  char *err;
  ASSERT_EQ(mpsCall(h, "concat", args, &result, &err), MPS_CALL_ANSWER);
  // Only one of the two outputs is set: an answer leaves err null, an error leaves result null.
  // The caller frees the text with free and the list with mpsFree, and may pass null for an output
  // it does not want.
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(Text(result), "\"abcd\"");
  mpsFree(result);

  mpsObj *one = mpsNcons(mpsMakeInt(1));
  ASSERT_EQ(mpsCall(h, "concat", one, &result, &err), MPS_CALL_ERROR);
  EXPECT_EQ(result, nullptr);
  EXPECT_STREQ(err, "concat takes 2 to 2 arguments, got 1");
  free(err);
  // mpsCall leaves its arguments with the caller, which is why args can be used for a second call
  // below.
  mpsFree(one);

  // The connection survives an error answer.
  ASSERT_EQ(mpsCall(h, "echo", args, &result, nullptr), MPS_CALL_ANSWER);
  EXPECT_EQ(Text(result), "(\"ab\" \"cd\")");
  mpsFree(result);
  mpsFree(args);
  mpsClose(h);
}

TEST_F(MpsLive, LargeMessagesPassAndOversizedCallsStayHome) {
  mpsHandle *h = mpsImport("svc", nullptr, "1.0", nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  // Far more than a socket buffer holds, so both sides write in pieces.
  std::string big(4 << 20, 'x');
  // 4 << 20 is 4194304 characters, so the joined answer has 4194305 and also has to fit in one
  // message.
  mpsObj *args = mpsListN("%s %s", big.c_str(), "!");
  mpsObj *result;
  ASSERT_EQ(mpsCall(h, "concat", args, &result, nullptr), MPS_CALL_ANSWER);
  ASSERT_NE(mpsGetString(result), nullptr);
  EXPECT_EQ(mpsGetString(result), big + "!");
  mpsFree(result);
  mpsFree(args);

  // The string alone fills the limit, and the tags and lengths around it push the message over.
  std::string huge(mps::kMaxMessage, 'y');
  args = mpsListN("%s", huge.c_str());
  char *err;
  // The size is checked before anything is written, so the stream is not left in the middle of a
  // frame.
  EXPECT_EQ(mpsCall(h, "echo", args, &result, &err), MPS_CALL_FAILED);
  EXPECT_NE(std::string(err).find("call not sent: message over"), std::string::npos) << err;
  free(err);
  mpsFree(args);
  // Nothing was sent, so the connection is still good.
  EXPECT_EQ(mpsCall(h, "count", nullptr, nullptr, nullptr), MPS_CALL_ANSWER);
  mpsClose(h);
}

TEST_F(MpsLive, CallFailsWhenTheServerIsGone) {
  mpsHandle *h = mpsImport("svc", nullptr, "1.0", nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  // Stop also waits for the child, so the server is certainly gone when the call is made.
  server_.Stop();
  char *err;
  EXPECT_EQ(mpsCall(h, "count", nullptr, nullptr, &err), MPS_CALL_FAILED);
  ASSERT_NE(err, nullptr);
  free(err);
  // The first failure finds the connection lost; from then on the handle counts as closed and the
  // call fails with that reason.
  EXPECT_EQ(mpsCall(h, "count", nullptr, nullptr, &err), MPS_CALL_FAILED);
  EXPECT_NE(std::string(err).find("closed"), std::string::npos) << err;
  free(err);
}

TEST_F(MpsLive, QuitEndsTheServerAndRemovesItsSocket) {
  mpsHandle *h = mpsImport("svc", nullptr, "1.0", nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(mpsCall(h, "quit", nullptr, nullptr, nullptr), MPS_CALL_ANSWER);
  // Exit status 0 means that the child's emMainLoop returned 0, so the server ended in an orderly
  // way and not by a signal.
  EXPECT_EQ(server_.Wait(), 0);
  EXPECT_FALSE(vxtest::FileExists(SocketPath()));
}

std::string Framed(const std::string &payload) { return U32(uint32_t(payload.size())) + payload; }

// A call is a list of three: the symbol "call", the procedure's name and the arguments. Text is
// padded with zeros to a multiple of four, so "count" has length 5 but takes 8 bytes, while "call"
// needs no padding.
TEST_F(MpsLive, SurvivesHostileMessages) {
  // The head of a well-formed call of "count", its arguments to follow.
  const std::string call = U32(mps::kTagList) + U32(3) + U32(mps::kTagSymbol) + U32(4) + "call" +
                           U32(mps::kTagString) + U32(5) + std::string("count\0\0\0", 8);
  // The first five rows have a correct length prefix, so the server knows where the next message
  // begins and can go on after the error. The oversized row is a bare prefix announcing one byte
  // over the limit: it is refused from the length alone, and the connection is dropped.
  struct Case {
    const char *name;
    std::string bytes;
    const char *answer;  // prefix of the answer
    bool keepsConnection;
  } cases[] = {
      {"not a message", Framed(U32(77)), "error: malformed message: expected a message list", true},
      {"bad tag", Framed(call + U32(77)), "error: malformed message: unknown type tag 77", true},
      {"huge count", Framed(call + U32(mps::kTagList) + U32(0x7fffffff)),
       "error: malformed message: count 2147483647 larger than the message", true},
      {"deep nesting", Framed(call + mpstest::TooDeepBytes()),
       "error: malformed message: lists nested deeper", true},
      {"trailing bytes", Framed(call + U32(mps::kTagNil) + U32(0)),
       "error: malformed message: 4 bytes after the value", true},
      {"oversized", U32(uint32_t(mps::kMaxMessage + 1)), "error: message of", false},
  };
  for (const Case &c : cases) {
    int fd = Connect();
    ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size())) << c.name;
    EXPECT_EQ(ReadAnswer(fd).rfind(c.answer, 0), 0u) << c.name;
    std::string frame, err;
    ASSERT_TRUE(mps::EncodeCall("count", nullptr, &frame, &err));
    // If the server has hung up, a plain send could raise SIGPIPE and kill the test. With
    // MSG_NOSIGNAL it returns -1 and next stays empty.
    ssize_t sent = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    std::string next = sent > 0 ? ReadAnswer(fd) : "";
    // This checks both ways: a connection that should survive must answer 0, since touch never
    // ran, and a dropped one must not.
    EXPECT_EQ(next == "answer: 0", c.keepsConnection) << c.name << ": " << next;
    close(fd);
  }
  // A frame cut short by a client that then goes away.
  int fd = Connect();
  // The payload has 8 bytes, so the whole frame has 12. Keeping 6 leaves the prefix, which
  // promises 8, and just 2 bytes of the payload.
  std::string cut = Framed(U32(mps::kTagList) + U32(3)).substr(0, 6);
  ASSERT_EQ(write(fd, cut.data(), cut.size()), ssize_t(cut.size()));
  close(fd);
  // This goes over a new connection, so an answer shows that the server outlived the unfinished
  // frame.
  EXPECT_EQ(TouchCount(), 0);
}

TEST_F(MpsLive, RefusesAClientOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  struct passwd *nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  // Let nobody reach the socket, so only the credential check stands in the way.
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0711), 0);
  // 0711 lets other users pass through the directory without listing it. Connecting also needs
  // write permission on the socket, hence the 0777 below.
  ASSERT_EQ(chmod(names_.c_str(), 0711), 0);
  ASSERT_EQ(chmod(SocketPath().c_str(), 0777), 0);
  std::string frame, err;
  // "touch" is called because it leaves a trace: if the server ran it, the counter would no longer
  // be 0.
  ASSERT_TRUE(mps::EncodeCall("touch", nullptr, &frame, &err));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The user id goes last, because after giving up root the process could no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
      // _exit ends the child on the spot, so it never runs the fixture's TearDown or destructors,
      // which belong to the parent.
      _exit(10);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, SocketPath().c_str());
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) _exit(11);
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    char buf[64];
    // Both an end of stream (0) and a reset connection (-1) count as being hung up on; any byte
    // received counts as an answer.
    ssize_t n = read(fd, buf, sizeof buf);
    _exit(n <= 0 ? 0 : 1);  // 0: the server hung up without answering
  }
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 11) GTEST_SKIP() << "nobody cannot reach the temporary folder";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the server answered a client of another user";
  // Asked as the test's own user, the server still answers, and 0 shows that the refused call had
  // no effect.
  EXPECT_EQ(TouchCount(), 0);
}

}  // namespace
