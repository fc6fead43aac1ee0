// Errors: setting and formatting, the three wire forms, copies, the
// catalogs, the error log and the debug levels.

#include "support/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "support/debug.h"
#include "support/errorlog.h"
#include "support/msgclient.h"
#include "support/msgos.h"
#include "support/msgrpc.h"
#include "support/msgsupp.h"
#include "support/strdict.h"
#include "support/vararray.h"
#include "testenv.h"

namespace {

using namespace std::string_literals;

// Follows Error from Set and its arguments through formatting, the wire forms and copying, then
// checks the message catalogs, ErrorLog and the debug levels. Most cases build an Error, pass it
// through a Marshall and UnMarshall pair or a copy, and compare the formatted text with what went
// in. ErrorLog and vxdebug are process-wide state, so a test that changes them must put them back
// before it ends, or later tests write to the wrong place.
std::string Text(const Error &e, int flags = 0) {
  StrBuf b;
  e.Fmt(b, flags);
  return std::string(b.Text(), b.Length());
}

// Copies by length rather than up to the first zero byte, which the Marshall0 comparison needs
// because its fields end in zero bytes.
std::string S(const StrPtr &p) { return std::string(p.Text(), p.Length()); }

TEST(Error, SetAndFormatWithFlags) {
  Error e;
  EXPECT_FALSE(e.Test());
  e.Set(MsgClient::ClobberFile) << "x";
  EXPECT_TRUE(e.Test());
  EXPECT_EQ(e.GetSeverity(), E_FAILED);
  // Severity and generic are packed in the message code: ClobberFile is 0x31222004, where the top
  // digit 3 is the severity and 0x22 is 34.
  EXPECT_EQ(e.GetGeneric(), 34);
  EXPECT_EQ(Text(e), "Can't clobber writable file x");
  EXPECT_EQ(Text(e, Error::EF_INDENT | Error::EF_NEWLINE), "\tCan't clobber writable file x\n");
}

TEST(Error, MostRecentMessageFirst) {
  Error e;
  e.Set(MsgClient::MkDir) << "a";
  e.Set(MsgClient::CantEdit) << "binary";
  EXPECT_EQ(Text(e), "binary - can't edit this type of file!\ncan't create directory for a");
  // Ids are numbered in the order set, the opposite of the text: index 0 is the oldest message,
  // which prints last. An index past the last message gives null.
  EXPECT_EQ(e.GetId(0)->code, MsgClient::MkDir.code);
  EXPECT_EQ(e.GetId(2), nullptr);
  EXPECT_TRUE(e.CheckId(MsgClient::MkDir));
  EXPECT_FALSE(e.CheckId(MsgClient::Eof));
}

TEST(Error, InformationalOutputAppends) {
  StrBuf b;
  b.Set("abc");
  Error info;
  info.Set(MsgClient::MergeIdentical);
  // An informational message is added to what the buffer holds. The failed one below replaces
  // "abc", and an empty error leaves the buffer alone.
  info.Fmt(b);
  EXPECT_EQ(S(b), "abc... files identical ...");
  Error failed;
  failed.Set(MsgClient::Eof);
  b.Set("abc");
  failed.Fmt(b);
  EXPECT_EQ(S(b), "EOF reading terminal.");
  Error empty;
  b.Set("abc");
  empty.Fmt(b);
  EXPECT_EQ(S(b), "abc");
}

TEST(Error, SeverityRises) {
  struct Case {
    const ErrorId *first, *second;
    int severity, generic;
  } cases[] = {
      {&MsgSupp::NoUnixReg, &MsgClient::MergeIdentical, E_WARN, 0},
      {&MsgClient::MergeIdentical, &MsgRpc::TcpSend, E_FATAL, 38},
      {&MsgClient::Eof, &MsgSupp::Usage, E_FAILED, 1},
  };
  // Severity keeps the highest value seen: an informational message after a warning leaves E_WARN,
  // and a fatal one after an informational one raises it to E_FATAL.
  for (const Case &c : cases) {
    Error e;
    e.Set(*c.first);
    e.Set(*c.second);
    EXPECT_EQ(e.GetSeverity(), c.severity) << c.second->fmt;
    EXPECT_EQ(e.GetGeneric(), c.generic) << c.second->fmt;
  }
}

TEST(Error, ArgumentsArePositionalAndBounded) {
  Error e;
  // MergeMsg3 has four placeholders, so the fifth value is dropped. Numbers and strings may be
  // mixed.
  e.Set(MsgClient::MergeMsg3) << 1 << StrRef("2") << 3 << "4"
                              << "dropped";
  EXPECT_EQ(Text(e), "Diff chunks: 1 yours + 2 theirs + 3 both + 4 conflicting");
  Error noArgs;
  noArgs.Set(MsgClient::Eof) << "ignored";
  EXPECT_EQ(Text(noArgs), "EOF reading terminal.");
  Error missing;
  missing.Set(MsgOs::Sys) << "open";
  // Sys has three placeholders; those without a value format as nothing, which leaves the bare
  // separators.
  EXPECT_EQ(Text(missing), "open: : ");
}

TEST(Error, TableLimits) {
  // Eight messages at most: a further Set replaces the eighth.
  Error e;
  // Messages 0 to 7 fill the table, 8 to 10 each replace the last slot, and the Eof after the loop
  // replaces it once more.
  for (int i = 0; i < 11; ++i) e.Set(MsgClient::MkDir) << i;
  e.Set(MsgClient::Eof);
  EXPECT_EQ(e.GetErrorCount(), 8);
  EXPECT_EQ(e.GetId(7)->code, MsgClient::Eof.code);
  std::string text = Text(e);
  EXPECT_EQ(text.substr(0, text.find('\n')), "EOF reading terminal.");

  // Ten arguments at most: a further one replaces the tenth. A message
  // shows only its own arguments, so one whose arguments did not fit shows
  // what is left of them.
  Error args;
  // Sixteen values meet ten slots. The first two messages use eight, the third takes the last two,
  // and every later value overwrites the tenth, which ends as 3. That is why the newest message
  // shows only its fourth argument.
  for (int i = 0; i < 4; ++i) args.Set(MsgClient::MergeMsg3) << i << i << i << i;
  StrBufDict vars;
  args.Marshall1(vars);
  // Each message sends a code and a format, 4 * 2 entries, plus the ten arguments that were kept.
  EXPECT_EQ(vars.GetCount(), 4 * 2 + 10);
  std::string all = Text(args);
  EXPECT_EQ(all.substr(0, all.find('\n')), "Diff chunks:  yours +  theirs +  both + 3 conflicting");
  EXPECT_EQ(all.substr(all.rfind('\n') + 1), "Diff chunks: 0 yours + 0 theirs + 0 both + 0 conflicting");

  // The arguments of a replaced eighth message go with it.
  Error eight;
  // Eof takes no arguments, so the argument table is still empty when the eighth message is
  // replaced. If "old" stayed behind, the last message could show it instead of "new".
  for (int i = 0; i < 8; ++i) eight.Set(MsgClient::Eof);
  eight.Set(MsgClient::MkDir) << "old";
  eight.Set(MsgClient::ClobberFile) << "new";
  EXPECT_EQ(Text(eight).substr(0, Text(eight).find('\n')), "Can't clobber writable file new");
}

TEST(Error, EachMessageShowsItsOwnArguments) {
  // Two system-call failures use the same placeholder names.
  Error e;
  e.Set(MsgOs::Sys) << "open"
                    << "a"
                    << "No such file or directory";
  e.Set(MsgOs::Sys) << "open"
                    << "b"
                    << "Permission denied";
  // Looking arguments up by name alone would give both lines the same file and reason. The copy
  // and the two forms below must keep each message tied to its own values.
  const std::string want = "open: b: Permission denied\nopen: a: No such file or directory";
  EXPECT_EQ(Text(e), want);
  EXPECT_EQ(Text(Error(e)), want);

  StrBuf single;
  e.Marshall0(single);
  Error fromSingle;
  fromSingle.UnMarshall0(single);
  EXPECT_EQ(Text(fromSingle), want);

  StrBuf binary;
  e.Marshall2(binary);
  Error fromBinary;
  fromBinary.UnMarshall2(binary);
  EXPECT_EQ(Text(fromBinary), want);

  // The variable form stays as it was: each argument under its own name.
  StrBufDict vars;
  e.Marshall1(vars);
  // Two messages give two codes and two formats, and their three arguments each make 10 entries.
  // Both sets use the same names, and GetVar returns the first one stored, "a".
  EXPECT_EQ(vars.GetCount(), 2 * 2 + 6);
  EXPECT_EQ(S(*vars.GetVar("arg")), "a");
}

TEST(Error, LocalizedFormats) {
  StrBufDict vars;
  vars.SetVar("code0", MsgClient::ClobberFile.code);
  vars.SetVar("fmt0", MsgClient::ClobberFile.fmt);
  vars.SetVar("file", "f.c");
  // The lfmt variable, when present, is preferred to fmt for the same message; EF_NOXLATE goes
  // back to fmt.
  vars.SetVar("lfmt0", "Datei %file% ist schreibbar");
  Error e;
  e.UnMarshall1(vars);
  EXPECT_EQ(Text(e), "Datei f.c ist schreibbar");
  EXPECT_EQ(Text(e, Error::EF_NOXLATE), "Can't clobber writable file f.c");
}

TEST(Error, Marshall0BytesAndRoundTrip) {
  Error e;
  e.Set(MsgClient::ClobberFile) << "x";
  StrBuf wire;
  // The fields are severity, generic, message count, then code and offset for each message, then
  // the length of the text block and the block itself. 807542788 is 0x30222004, the ClobberFile
  // code with its argument count set to 0, as the text is already filled in. The length 30 is 29
  // characters and the closing zero.
  e.Marshall0(wire);
  // clang-format off
  EXPECT_EQ(S(wire), "3\0" "34\0" "1\0" "807542788\0" "0\0" "30\0" "Can't clobber writable file x\0"s);
  // clang-format on

  Error back;
  back.UnMarshall0(wire);
  EXPECT_EQ(back.GetSeverity(), E_FAILED);
  EXPECT_EQ(back.GetGeneric(), 34);
  ASSERT_EQ(back.GetErrorCount(), 1);
  // Reading this form keeps severity 3 and generic 0x22, but the low 16 bits, which hold subsystem
  // and sub code, come back as 0. 0x2004 is therefore lost on the way.
  EXPECT_EQ(back.GetId(0)->code, 0x30220000);
  EXPECT_EQ(Text(back), "Can't clobber writable file x");
}

TEST(Error, Marshall0KeepsPercentSigns) {
  Error e;
  e.Set(MsgSupp::Usage) << "100%";
  e.Set(MsgClient::MkDir) << "d";
  StrBuf wire;
  e.Marshall0(wire);
  // The reader treats the text as a format again, so a literal percent sign travels doubled and is
  // halved when shown.
  EXPECT_NE(S(wire).find("Usage: 100%%"), std::string::npos);
  Error back;
  back.UnMarshall0(wire);
  EXPECT_EQ(Text(back), Text(e));
}

TEST(Error, UnMarshall0OfReceivedForms) {
  struct Case {
    std::string wire;
    int severity;
    std::string text;
  } cases[] = {
      // clang-format off
      {"0\0"s, E_EMPTY, ""},
      {"", E_EMPTY, ""},
      // Single "%x" markers take the strings stored after the text, in turn.
      {"2\0" "0\0" "1\0" "0\0" "0\0" "18\0" "a %s b %s\0one\0two\0"s, E_WARN, "a one b two"},
      // More markers than strings: the rest stays as it was.
      {"3\0" "1\0" "1\0" "0\0" "0\0" "14\0" "x %s y %s\0one\0"s, E_FAILED, "x one y %s"},
      // An offset past the block and a block length past the data.
      {"3\0" "1\0" "1\0" "0\0" "99\0" "50\0" "abc"s, E_FAILED, ""},
      {"4\0" "1\0" "1\0" "0\0" "0\0" "50\0" "abc"s, E_FATAL, "abc"},
      // A count far beyond the pairs sent.
      {"3\0" "1\0" "999999999\0"s, E_EMPTY, ""},
      // A severity beyond fatal is taken as fatal.
      {"9\0" "1\0" "1\0" "0\0" "0\0" "2\0" "z\0"s, E_FATAL, "z"},
      // clang-format on
  };
  for (const Case &c : cases) {
    Error e;
    // The Eof set first must be gone after reading, even when the input is empty or unusable;
    // otherwise the E_EMPTY rows would still report it.
    e.Set(MsgClient::Eof);
    // The explicit length matters because the rows hold zero bytes. In the "a %s b %s" row the
    // block is 10 bytes of text with its zero plus "one" and "two" with theirs, 18 in all.
    e.UnMarshall0(StrRef(c.wire.data(), static_cast<int>(c.wire.size())));
    EXPECT_EQ(e.GetSeverity(), c.severity) << c.text;
    EXPECT_EQ(Text(e), c.text);
  }
}

TEST(Error, UnMarshall1OfReceivedVariables) {
  StrBufDict vars;
  vars.SetVar("code0", "1076240385");
  vars.SetVar("fmt0", "Connect to server failed; check $VXPORT.");
  Error e;
  e.UnMarshall1(vars);
  // Severity and generic come from the code alone: 1076240385 is 0x40262001, so severity 4 is
  // fatal and 0x26 is 38.
  EXPECT_EQ(e.GetSeverity(), E_FATAL);
  EXPECT_EQ(e.GetGeneric(), 38);
  EXPECT_EQ(Text(e), "Connect to server failed; check $VXPORT.");

  // Placeholders are resolved from the received variables.
  StrBufDict two;
  two.SetVar("code0", MsgClient::MergeIdentical.code);
  two.SetVar("fmt0", "note %what%");
  two.SetVar("code1", MsgRpc::TcpConnect.code);
  two.SetVar("fmt1", "TCP connect to %host% failed.");
  two.SetVar("host", "example:1666");
  two.SetVar("what", "n");
  // The error still holds the previous message, which this call must replace. Arguments are found
  // by name, so it does not matter that host was stored before what; code1 is the newer message
  // and prints first.
  e.UnMarshall1(two);
  EXPECT_EQ(e.GetSeverity(), E_FATAL);
  EXPECT_EQ(Text(e), "TCP connect to example:1666 failed.\nnote n");

  StrBufDict none;
  none.SetVar("fmt0", "orphan");
  // A format without its code does not count as a message, so the result is empty and the earlier
  // fatal error is gone.
  e.UnMarshall1(none);
  EXPECT_EQ(e.GetSeverity(), E_EMPTY);
}

TEST(Error, Marshall1RoundTrip) {
  Error e;
  e.Set(MsgRpc::TcpConnect) << "h:1";
  e.Set(MsgSupp::NoTransVar) << "arg"
                             << "val";
  StrBufDict vars;
  e.Marshall1(vars);
  // Here the code travels whole, in decimal and with its argument count, because the arguments go
  // along as separate variables.
  EXPECT_EQ(S(*vars.GetVar("code0")), std::to_string(MsgRpc::TcpConnect.code));
  EXPECT_EQ(S(*vars.GetVar("host")), "h:1");
  Error back;
  back.UnMarshall1(vars);
  EXPECT_EQ(Text(back), Text(e));
  EXPECT_EQ(back.GetSeverity(), E_FATAL);
}

TEST(Error, Marshall2RoundTrip) {
  Error e;
  e.Set(MsgOs::NoSuch) << "h1";
  e.Set(MsgClient::MkDir) << "dir";
  StrBuf wire;
  e.Marshall2(wire);
  Error back;
  back.UnMarshall2(wire);
  EXPECT_EQ(back.GetSeverity(), e.GetSeverity());
  EXPECT_EQ(back.GetGeneric(), e.GetGeneric());
  ASSERT_EQ(back.GetErrorCount(), 2);
  EXPECT_EQ(back.GetId(1)->code, MsgClient::MkDir.code);
  EXPECT_EQ(Text(back), Text(e));

  // Cut anywhere, the data still gives a well-formed error.
  for (int n = 0; n < wire.Length(); ++n) {
    Error part;
    part.UnMarshall2(StrRef(wire.Text(), n));
    StrBuf b;
    part.Fmt(b);
  }
}

TEST(Error, CopiesStandAlone) {
  Error copy;
  {
    StrBuf wire;
    Error src;
    src.Set(MsgClient::ClobberFile) << "x";
    src.Marshall0(wire);
    Error received;
    received.UnMarshall0(wire);
    // Both the wire buffer and the error read from it are destroyed at the end of this block, so
    // the copy must hold its own text by then.
    copy = received;
  }
  EXPECT_EQ(Text(copy), "Can't clobber writable file x");
  Error withArgs;
  withArgs.Set(MsgClient::MkDir) << "d";
  Error second(withArgs);
  // Adding to the original after the copy must not show up in the copy.
  withArgs.Set(MsgClient::CantEdit) << "t";
  EXPECT_EQ(Text(second), "can't create directory for d");
  Error empty;
  // Assigning an empty error has to remove the messages already held, not just add none.
  second = empty;
  EXPECT_FALSE(second.Test());
}

TEST(Error, ReceivedErrorsOutliveWhatTheyWereReadFrom) {
  // The binary form keeps no pointer into the received bytes.
  Error binary;
  {
    Error src;
    src.Set(MsgRpc::TcpConnect) << "h:1";
    StrBuf wire;
    src.Marshall2(wire);
    binary.UnMarshall2(wire);
    // Overwriting the bytes before they are freed makes a kept pointer show up as question marks
    // instead of text that happens to survive.
    std::memset(wire.Text(), '?', wire.Length());
  }
  EXPECT_EQ(Text(binary), "TCP connect to h:1 failed.");

  // A copy of an error read from variables still finds its arguments there.
  StrBufDict vars;
  vars.SetVar("code0", MsgRpc::TcpConnect.code);
  vars.SetVar("fmt0", MsgRpc::TcpConnect.fmt);
  vars.SetVar("host", "h:2");
  Error received;
  received.UnMarshall1(vars);
  Error copy(received);
  // Clearing the first error must not disturb the copy. The dictionary stays alive until the copy
  // has been formatted, since the host value is looked up there.
  received.Clear();
  EXPECT_EQ(Text(copy), "TCP connect to h:2 failed.");
}

TEST(Error, SysCarriesTheSystemText) {
  Error e;
  // Sys reads errno when called, so it is set right before the call, with nothing in between that
  // could change it.
  errno = ENOENT;
  e.Sys("open", "/no/such");
  EXPECT_EQ(Text(e), "open: /no/such: No such file or directory");
  EXPECT_EQ(e.GetGeneric(), 33);
  Error n;
  errno = ECONNREFUSED;
  n.Net("connect", "h:1");
  EXPECT_EQ(Text(n), "connect: h:1: Connection refused");
}

TEST(Error, DumpShowsTheFields) {
  Error e;
  e.Set(MsgClient::ClobberFile) << "x";
  testing::internal::CaptureStdout();
  e.Dump("t");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\tSeverity 3 (error)\n\tGeneric 34\n\tCount 1\n"), std::string::npos);
  // The code 824320004 is 0x31222004 taken apart: severity 3, one argument, generic 0x22 or 34,
  // and 0x2004 or 8196, which is subsystem 8 times 1024 plus sub code 4.
  EXPECT_NE(out.find("\t\t0: 824320004 (sub 4 sys 8 gen 34 args 1 sev 3 code 8196)\n"), std::string::npos);
  EXPECT_NE(out.find("\t\tfile = x\n"), std::string::npos);
}

TEST(Catalog, CodeWordsAndEveryEntryFormats) {
  EXPECT_EQ(MsgClient::Connect.code, 1076240385);
  EXPECT_EQ(MsgClient::ClobberFile.code, 0x31222004);
  // Words packed by hand from the catalog rows, a few from each class.
  struct Word {
    const ErrorId *id;
    int code;
  } words[] = {
      {&MsgClient::MergeMsg3, 0x14222014}, {&MsgRpc::Closed, 0x30260c01},
      {&MsgRpc::TcpConnect, 0x41260c0c},   {&MsgSupp::NoParm, 0x41210409},
      {&MsgSupp::PartialChar, 0x1004040d}, {&MsgOs::Sys, 0x33210001},
      {&MsgOs::Deleted, 0x41210006},       {&MsgOs::EmptyFork, 0x31220008},
  };
  // TcpConnect as an example: 0x41260c0c is severity 4, one argument, generic 38, and 0x0c0c,
  // which is 3 * 1024 + 12.
  for (const Word &w : words) EXPECT_EQ(w.id->code, w.code) << w.id->fmt;
  EXPECT_EQ(MsgSupp::NoParm.UniqueCode(), 1 * 1024 + 9);
  EXPECT_EQ(MsgRpc::Unconn.SubCode(), 20);
  EXPECT_EQ(MsgRpc::Unconn.Subsystem(), 3);

  const ErrorId *const *tables[] = {MsgClient::table, MsgRpc::table, MsgSupp::table, MsgOs::table};
  std::set<int> numbers;
  for (const ErrorId *const *t : tables) {
    // Each table ends with a null pointer, which stops the walk.
    for (; *t; ++t) {
      const ErrorId &id = **t;
      // The set spans the four catalogs, so a number used twice fails here even when the two
      // messages are in different catalogs.
      EXPECT_TRUE(numbers.insert(id.UniqueCode()).second) << id.fmt;
      // The argument count is the number of placeholders in the format.
      Error e;
      e.Set(id);
      // Each argument is the same marker, so counting markers in the text counts the placeholders
      // that were filled. A percent sign left over means one was not resolved.
      for (int i = 0; i < id.ArgCount(); ++i) e << "<A>";
      std::string text = Text(e);
      size_t args = 0;
      for (size_t p = text.find("<A>"); p != std::string::npos; p = text.find("<A>", p + 1)) ++args;
      EXPECT_EQ(args, static_cast<size_t>(id.ArgCount())) << id.fmt;
      EXPECT_EQ(text.find('%'), std::string::npos) << id.fmt;
    }
  }
  // The sum has one term for each catalog, 77 messages in all; adding or removing a message means
  // changing its term.
  EXPECT_EQ(numbers.size(), 30u + 18u + 23u + 6u);
}

TEST(ErrorLog, ReportsToTheStream) {
  vxtest::TempDir dir;
  std::string path = dir.Sub("log");
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ErrorLog::errorLog = f;
  Error e;
  e.Set(MsgClient::MkDir) << "d";
  e.Set(MsgClient::Eof);
  ErrorLog::Report(&e);
  Error empty;
  ErrorLog::Report(&empty);
  // The stream is detached from the log before it is closed, so that no later report writes to a
  // closed file.
  ErrorLog::errorLog = nullptr;
  std::fclose(f);
  // The heading names the highest severity, and the messages follow newest first, each indented.
  // The empty error adds nothing, not even a heading.
  EXPECT_EQ(vxtest::ReadFile(path),
            "Error error:\n\tEOF reading terminal.\n\tcan't create directory for d\n");
}

TEST(ErrorLog, SetLogAppendsToAFileOrSwitchesToTheSystemLog) {
  vxtest::TempDir dir;
  std::string path = dir.Sub("log");
  // The earlier content shows that SetLog appends: a log opened for overwriting would lose "old".
  vxtest::WriteFile(path, "old\n");
  Error e;
  e.Set(MsgSupp::NoUnixReg);
  ErrorLog::SetLog(path.c_str());
  ASSERT_NE(ErrorLog::errorLog, nullptr);
  ErrorLog::Report(&e);
  // SetLog opened this stream itself, so the test closes it and then clears the pointer.
  std::fclose(ErrorLog::errorLog);
  ErrorLog::errorLog = nullptr;
  EXPECT_EQ(vxtest::ReadFile(path), "old\nError warning:\n\tCan't set registry on UNIX.\n");

  // With the system log chosen, the stream is left alone.
  std::string quiet = dir.Sub("quiet");
  FILE *f = std::fopen(quiet.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ErrorLog::errorLog = f;
  ErrorLog::SetLog("syslog");
  EXPECT_EQ(ErrorLog::useSyslog, 1);
  ErrorLog::Report(&e);
  // Left at 1, this would send the reports of later tests to the system log instead of their
  // streams.
  ErrorLog::useSyslog = 0;
  ErrorLog::errorLog = nullptr;
  std::fclose(f);
  EXPECT_EQ(vxtest::ReadFile(quiet), "");
}

TEST(ErrorLog, AbortEndsOnlySetErrors) {
  Error info;
  info.Set(MsgClient::MergeIdentical);
  // An informational error does not count as set, so Abort returns and the test goes on.
  ErrorLog::Abort(&info);
  Error warn;
  warn.Set(MsgSupp::NoUnixReg);
  // Abort ends the process, so gtest runs it in a child and compares the exit status and standard
  // error. The report gets there only while no other stream is set in errorLog.
  EXPECT_EXIT(ErrorLog::Abort(&warn), testing::ExitedWithCode(255),
              "Error warning:\n\tCan't set registry on UNIX.");
  EXPECT_EXIT(ErrorLog::SetLog("/no/such/dir/log"), testing::ExitedWithCode(255),
              "open: /no/such/dir/log: No such file or directory");
}

TEST(VXDebug, SetLevelForms) {
  struct Case {
    const char *text;
    std::set<std::string> raised;  // empty: all
    int level;
  } cases[] = {
      {"r=2", {"rcs", "records", "rpc"}, 2},
      {"records=1", {"records"}, 1},
      {"net=x", {}, 0},
      {"3", {}, 3},
  };
  for (const Case &c : cases) {
    VXDebug d;
    // A name raises every level that starts with it: "r" reaches rcs, records and rpc, while
    // "records" reaches only itself. A bare number applies to all, and a value that is not a
    // number counts as 0.
    d.SetLevel(c.text);
    for (int i = 0; i < DT_LAST; ++i) {
      bool in = c.raised.empty() || c.raised.count(DebugNames[i]);
      EXPECT_EQ(d.GetLevel(static_cast<VXDebugLevel>(i)), in ? c.level : 0) << c.text << " " << DebugNames[i];
    }
  }
  VXDebug all;
  all.SetLevel(5);
  EXPECT_EQ(all[DT_WG], 5);
}

TEST(VXDebug, RecordsTracesOfVarArray) {
  testing::internal::CaptureStdout();
  vxdebug.SetLevel("records=2");
  {
    // The inner block makes the destructor run, and print its line, while output is still captured
    // and the level is still 2.
    VarArray a;
    // The first New makes room for 75 entries and the 76th for 187, so 76 is the smallest count
    // that shows a second growth. The last trace line gives used and available entries.
    for (int i = 0; i < 76; ++i) *a.New() = nullptr;
  }
  vxdebug.SetLevel(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "VarArray extend 75\nVarArray extend 187\n~VarArray 76/187\n");
}

}  // namespace
