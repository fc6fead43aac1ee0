// The scenario parser, the generated data and the transcript's value form.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/strbuf.h"
#include "testenv.h"
#include "vxtestd/scenario/scenario.h"
#include "vxtestd/scenario/transcript.h"
#include "vxtestd/testdserver.h"

namespace {

// Replaces the disk with two paths. Loading "blob" succeeds only if the parser puts the base
// folder before a relative name, and "/abs/blob" only if it leaves an absolute one alone. The
// content starts with a zero byte, hence the explicit length of 4. The error text for other paths
// must turn up in the parser's own message.
bool FakeLoader(const std::string &path, std::string *bytes, std::string *error) {
  if (path == "/base/blob" || path == "/abs/blob") {
    *bytes = std::string("\0bin", 4);
    return true;
  }
  *error = "no such file";
  return false;
}

// The name "t.vxs" is what error messages begin with, and "/base" is the folder for relative @file
// names.
bool Parse(const std::string &text, Scenario *s, std::string *error) {
  return ParseScenario(text, "t.vxs", "/base", FakeLoader, s, error);
}

// The text of a value without references.
std::string Flat(const ScenarioValue &v) {
  std::string s;
  for (const ScenarioPiece &p : v.pieces) s += p.ref ? "${" + p.text + "}" : p.text;
  return s;
}

TEST(Scenario, ReadsBlocksStepsAndTopLevelDirectives) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(
      Parse("# a comment\n"
            "protocol server2=40 nocase\r\n"
            "compress\n"
            "connect\n"
            "  sleep 5\n"
            "end\n"
            "\n"
            "command user-sync   # trailing comment\n"
            "  call client-OpenFile path=\"a b\" handle=h =pos\n"
            "  stream client-WriteFile 1k handle=h data=@lines:2m\n"
            "  duplex client-CloseFile handle=h commit\n"
            "  wait dm-Done 7\n"
            "  wait dm-Other\n"
            "  message warning \"No files %x%.\" x=y\n"
            "  handle-error fatal \"gone\"\n"
            "  flush\n"
            "  compress\n"
            "  release\n"
            "  drop\n"
            "end\n"
            "command *\n"
            "end\n",
            &s, &error))
      << error;
  ASSERT_TRUE(s.protocolSet);
  ASSERT_EQ(s.protocol.size(), 2u);
  EXPECT_EQ(s.protocol[0].name, "server2");
  EXPECT_EQ(Flat(s.protocol[0].value), "40");
  EXPECT_EQ(s.protocol[1].name, "nocase");
  // Outside a block, compress sets this flag; inside a command it becomes a step of its own, st[8]
  // below.
  EXPECT_TRUE(s.compress);
  ASSERT_EQ(s.connect.size(), 1u);
  EXPECT_EQ(s.connect[0].steps[0].op, ScenarioStep::Sleep);
  ASSERT_EQ(s.commands.size(), 2u);
  // The "user-" prefix in the scenario text is dropped from the stored name.
  EXPECT_EQ(s.commands[0].command, "sync");
  // The "*" is kept as written, and a block without steps is accepted.
  EXPECT_EQ(s.commands[1].command, "*");

  const std::vector<ScenarioStep> &st = s.commands[0].steps;
  // ASSERT leaves the test here on a wrong count, so the indexing below cannot run past the end.
  ASSERT_EQ(st.size(), 11u);
  EXPECT_EQ(st[0].op, ScenarioStep::Call);
  EXPECT_EQ(st[0].func, "client-OpenFile");
  EXPECT_EQ(st[0].line, 9);
  ASSERT_EQ(st[0].vars.size(), 3u);
  EXPECT_EQ(Flat(st[0].vars[0].value), "a b");
  // A leading "=" gives a variable with an empty name, the form RawClient::Command uses for
  // arguments.
  EXPECT_EQ(st[0].vars[2].name, "");
  EXPECT_EQ(Flat(st[0].vars[2].value), "pos");
  EXPECT_EQ(st[1].op, ScenarioStep::Stream);
  // The meaning of number depends on op: the piece size of a stream (1k is 1024), the time limit
  // of a wait, the severity of a message or handle-error.
  EXPECT_EQ(st[1].number, 1024);
  EXPECT_EQ(st[1].vars[1].value.kind, ScenarioValue::Lines);
  // The value keeps only the kind of source and its size, here 2m as 2 * 1048576 bytes.
  EXPECT_EQ(st[1].vars[1].value.size, 2u << 20);
  EXPECT_EQ(st[2].op, ScenarioStep::Duplex);
  EXPECT_EQ(st[3].number, 7);
  EXPECT_EQ(st[4].number, 10);  // the default time limit
  EXPECT_EQ(st[5].op, ScenarioStep::Message);
  EXPECT_EQ(st[5].number, 2);
  // For a message, func holds the text, with its %x% not yet filled in.
  EXPECT_EQ(st[5].func, "No files %x%.");
  EXPECT_EQ(st[6].op, ScenarioStep::HandleError);
  EXPECT_EQ(st[6].number, 4);
  EXPECT_EQ(st[7].op, ScenarioStep::Flush);
  EXPECT_EQ(st[8].op, ScenarioStep::Compress);
  EXPECT_EQ(st[9].op, ScenarioStep::Release);
  EXPECT_EQ(st[10].op, ScenarioStep::Drop);
}

TEST(Scenario, ReadsValuesEscapesReferencesAndSources) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(
      Parse("command x\n"
            "  call f a=\"q\\\"\\\\\\n\\t\\x00\\xfF\\$\" b=pre${cwd}mid${0} c=\"@lines:5\" d=@file:blob "
            "e=@file:/abs/blob g=@noise:3k empty= bare h=\"x\"\"y\"\n"
            "end\n",
            &s, &error))
      << error;
  const std::vector<ScenarioVar> &v = s.commands[0].steps[0].vars;
  ASSERT_EQ(v.size(), 9u);
  // The scenario text is q\"\\\n\t\x00\xfF\$, where each escape yields one byte, eight in all with
  // the q. Hexadecimal digits may be of either case, and \$ is a plain dollar sign that starts no
  // reference. The length is explicit because the value holds a zero byte.
  EXPECT_EQ(Flat(v[0].value), std::string("q\"\\\n\t\0\xff$", 8));
  // Text and references alternate: "pre", cwd, "mid", 0.
  ASSERT_EQ(v[1].value.pieces.size(), 4u);
  EXPECT_TRUE(v[1].value.pieces[1].ref);
  EXPECT_EQ(v[1].value.pieces[1].text, "cwd");
  EXPECT_EQ(Flat(v[1].value), "pre${cwd}mid${0}");
  // A quoted "@" is plain text.
  EXPECT_EQ(v[2].value.kind, ScenarioValue::Text);
  EXPECT_EQ(Flat(v[2].value), "@lines:5");
  EXPECT_EQ(v[3].value.kind, ScenarioValue::Bytes);
  EXPECT_EQ(v[3].value.bytes, std::string("\0bin", 4));
  EXPECT_EQ(v[4].value.bytes, std::string("\0bin", 4));
  EXPECT_EQ(v[5].value.kind, ScenarioValue::Noise);
  EXPECT_EQ(v[5].value.size, 3072u);
  EXPECT_EQ(v[6].name, "empty");
  EXPECT_EQ(Flat(v[6].value), "");
  EXPECT_EQ(v[7].name, "bare");
  // Quoted parts that touch are joined into one value, so "x""y" is xy.
  EXPECT_EQ(Flat(v[8].value), "xy");
}

// Messages start with the file and the line of the mistake. A block left open is reported at the
// line that opened it, not at the end of the text. The size 300m is refused although 2m is
// accepted above, so a well-formed size can still be too large.
TEST(Scenario, RejectsMistakesWithTheirLine) {
  struct Case {
    const char *text;
    const char *error;
  } cases[] = {
      {"bogus\n", "t.vxs:1: unknown directive \"bogus\" outside a block"},
      {"command x\n  jump\nend\n", "t.vxs:2: unknown step \"jump\""},
      {"command x\n  call\nend\n", "t.vxs:2: missing function name"},
      {"command x\n  call f a=\"open\nend\n", "t.vxs:2: unterminated quote"},
      {"command x\n  call f a=\"\\q\"\nend\n", "t.vxs:2: unknown escape \\q"},
      {"command x\n  call f a=\"\\x4\"\nend\n", "t.vxs:2: \\x needs two hexadecimal digits"},
      {"command x\n  call f a=${x\nend\n", "t.vxs:2: \"${\" without \"}\""},
      {"command x\n  call f a=${}\nend\n", "t.vxs:2: empty variable reference"},
      {"command x\n  call f ${n}=1\nend\n", "t.vxs:2: a variable name cannot hold a reference"},
      {"command x\n  call f \"text\"\nend\n", "t.vxs:2: a variable needs a name"},
      {"command x\n  call f d=@disk:1\nend\n", "t.vxs:2: unknown data source \"@disk\""},
      {"command x\n  call f d=@file:nope\nend\n", "t.vxs:2: cannot read /base/nope: no such file"},
      {"command x\n  call f d=@lines:300m\nend\n", "t.vxs:2: bad size \"300m\""},
      {"command x\n  call f d=@noise:12q\nend\n", "t.vxs:2: bad size \"12q\""},
      {"command x\n  stream f 0 data=a\nend\n", "t.vxs:2: bad piece size \"0\""},
      {"command x\n  stream f 10 handle=h\nend\n", "t.vxs:2: stream needs a \"data\" variable"},
      {"command x\n  wait f 0\nend\n", "t.vxs:2: bad time limit \"0\""},
      {"command x\n  wait f 5 extra=1\nend\n", "t.vxs:2: wait takes no variables"},
      {"command x\n  sleep soon\nend\n", "t.vxs:2: bad pause \"soon\""},
      {"command x\n  message loud \"x\"\nend\n", "t.vxs:2: unknown severity \"loud\""},
      {"command x\n  message info\nend\n", "t.vxs:2: missing message text"},
      {"command x\n  handle-error info \"x\" a=1\nend\n", "t.vxs:2: handle-error takes no arguments"},
      {"command x\n  release now\nend\n", "t.vxs:2: release takes no arguments"},
      {"command x\n  command y\nend\n", "t.vxs:2: blocks do not nest; close the one at line 1"},
      {"command x\n  call f\n", "t.vxs:1: block not closed with \"end\""},
      {"end\n", "t.vxs:1: \"end\" without a block"},
      {"command\nend\n", "t.vxs:1: missing command name"},
      {"command a b\nend\n", "t.vxs:1: command takes one name"},
      {"connect\n  release\nend\n", "t.vxs:2: release belongs in a command block"},
      {"connect\nend\nconnect\nend\n", "t.vxs:3: only one connect block"},
      {"x=1\n", "t.vxs:1: a line begins with a keyword"},
      {"protocol server2=${v}\n", "t.vxs:1: a protocol value cannot hold a reference"},
  };
  for (const Case &c : cases) {
    // A fresh scenario and error for each case keep an earlier message from satisfying a later
    // check.
    Scenario s;
    std::string error;
    EXPECT_FALSE(Parse(c.text, &s, &error)) << c.text;
    // Only the beginning is compared, so the parser may add detail after the expected text.
    EXPECT_EQ(error.compare(0, std::strlen(c.error), c.error), 0) << c.text << "\ngot: " << error;
  }
}

// Goes through real files instead of FakeLoader. The scenario names "data/blob" without a folder
// before it, so the file is found only if the path is taken from the scenario's own folder.
TEST(Scenario, ReadsFilesBesideTheScenario) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("data/blob"), "payload");
  vxtest::WriteFile(dir.Sub("s.vxs"), "command x\n  call f data=@file:data/blob\nend\n");
  Scenario s;
  std::string error;
  ASSERT_TRUE(ReadScenario(dir.Sub("s.vxs"), &s, &error)) << error;
  EXPECT_EQ(s.commands[0].steps[0].vars[0].value.bytes, "payload");

  // Only regular files: a folder (or a device) is refused.
  vxtest::WriteFile(dir.Sub("t.vxs"), "command x\n  call f data=@file:data\nend\n");
  EXPECT_FALSE(ReadScenario(dir.Sub("t.vxs"), &s, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(ReadScenario(dir.Sub("none.vxs"), &s, &error));
}

TEST(Scenario, GeneratesTheSameDataEveryTime) {
  EXPECT_EQ(GenerateLines(0), "");
  // A full line is 31 bytes with its newline, so 40 bytes leave 9 for the second: the text is cut
  // in the middle of a line to meet the exact size.
  EXPECT_EQ(GenerateLines(40), "line 0000001 of generated text\nline 0000");
  EXPECT_EQ(GenerateLines(100000).size(), 100000u);
  EXPECT_EQ(GenerateNoise(5000), GenerateNoise(5000));
  std::string noise = GenerateNoise(5000);
  bool seen[256] = {};
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise be a negative
  // index.
  for (char c : noise) seen[static_cast<unsigned char>(c)] = true;
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(seen[i]) << i;
}

// The block-wise generator must give the bytes of the plain sequence, and
// the same bytes whatever the sizes of the pieces asked for.
TEST(Scenario, NoiseInPiecesIsTheWholeSequence) {
  // The length is no multiple of the piece sizes above 1, so those runs end with a short piece,
  // and it is just long enough for a second piece after one of 65536.
  std::string plain(70001, '\0');
  uint32_t x = 12345;
  for (char &c : plain) {
    // The state wraps modulo 2^32, which unsigned arithmetic guarantees, and the byte is taken
    // from bits 16 to 23. From 12345 the first state is 0xd3dc167e, so the first byte is 0xdc.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  EXPECT_EQ(GenerateNoise(plain.size()), plain);
  for (size_t piece : {1u, 63u, 64u, 65u, 4096u, 65536u}) {
    // The source carries its position from one Next to the next, so each piece size needs a new
    // one to start at the beginning.
    NoiseSource source;
    std::string joined;
    for (size_t at = 0; at < plain.size(); at += piece) {
      std::string part(std::min(piece, plain.size() - at), '\0');
      source.Next(&part[0], part.size());
      joined += part;
    }
    EXPECT_EQ(joined, plain) << "pieces of " << piece;
  }
}

// Long noise comes from one stored period: across the switch to it and
// across its end the bytes stay those of the sequence.
TEST(Scenario, LongNoiseIsTheWholeSequence) {
  // Bits 0 to 23 of the state depend only on themselves and run through all 2^24 values before
  // repeating, so the bytes repeat after 2^24. The total goes 196685 bytes past that point.
  const size_t total = (size_t{1} << 24) + 3 * 65536 + 77;
  std::string whole = GenerateNoise(total);
  NoiseSource source;
  std::string part;
  for (size_t at = 0; at < total; at += part.size()) {
    // Pieces are 65539 bytes, an odd number, so none ends exactly at 2^24 and one spans the end of
    // the period. The loop advances by part.size(), which is therefore set before the step.
    part.assign(std::min<size_t>(65536 + 3, total - at), '\0');
    source.Next(&part[0], part.size());
    // ASSERT stops at the first difference; otherwise one early slip could print a failure for
    // each of some 259 pieces.
    ASSERT_EQ(part, whole.substr(at, part.size())) << "at " << at;
  }
}

TEST(Transcript, ShowsValuesSafely) {
  struct Case {
    std::string value;
    std::string shown;
  } cases[] = {
      {"plain text", "\"plain text\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"a\nb\tc", "\"a\\nb\\tc\""},
      {std::string("\0\x1f\x7f\xe9", 4), "\"\\x00\\x1f\\x7f\\xe9\""},
      {std::string(1025, 'a'), "<1025 bytes md5 "},
  };
  for (const Case &c : cases) {
    // The length is passed along because one value begins with a zero byte.
    std::string shown = Transcript::Show(StrRef(c.value.data(), static_cast<int>(c.value.size())));
    // Comparing just the prefix lets the long value be checked without spelling out its digest.
    EXPECT_EQ(shown.compare(0, c.shown.size(), c.shown), 0) << shown;
  }
  // At 1024 bytes the value is still shown in full, 1024 characters and two quotes; the table has
  // 1025 bytes as the first size shown by digest. The temporary string lives until the whole
  // expression is done, so the pointer stays valid during Show.
  EXPECT_EQ(Transcript::Show(StrRef(std::string(1024, 'a').c_str())).size(), 1026u);
}

// ParseTestdArgs on a command line of words after the program's name.
bool Parse(std::vector<std::string> words, TestdOptions *o, TestdAsk *ask, std::string *error) {
  words.insert(words.begin(), "vxtestd");
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return ParseTestdArgs(static_cast<int>(words.size()), argv.data(), o, ask, error);
}

TEST(TestdArgs, ParsesFlagsAndListenAddresses) {
  TestdOptions o;
  TestdAsk ask;
  std::string error;
  ASSERT_TRUE(
      Parse({"-p", "0", "-fpf", "-s", "sc", "-t", "-", "-P", "nocase", "-Pserver2=3", "-n", "2", "-q"}, &o,
            &ask, &error))
      << error;
  EXPECT_EQ(ask, TestdServe);
  EXPECT_EQ(o.address, "0");
  EXPECT_EQ(o.portFile, "pf");
  EXPECT_EQ(o.scenarioPath, "sc");
  EXPECT_EQ(o.transcriptPath, "-");
  EXPECT_EQ(o.protocol, (std::vector<std::string>{"nocase", "server2=3"}));
  EXPECT_EQ(o.maxConnections, 2);
  EXPECT_TRUE(o.quitWithParent);

  TestdOptions depot;
  ASSERT_TRUE(Parse({"-r", "root", "-A", "-qXbuilt", "-I", "5", "-N3", "-K", "2M"}, &depot, &ask, &error))
      << error;
  EXPECT_EQ(depot.depotRoot, "root");
  EXPECT_TRUE(depot.loginRequired && depot.quitWithParent);
  EXPECT_EQ(depot.crashPoint, "built");
  EXPECT_EQ(depot.idleSeconds, 5);
  EXPECT_EQ(depot.connectionCap, 3);
  EXPECT_EQ(depot.cacheBytes, 2 << 20);

  EXPECT_TRUE(Parse({"-q", "--help"}, &o, &ask, &error));
  EXPECT_EQ(ask, TestdHelp);
  EXPECT_TRUE(Parse({"--vers"}, &o, &ask, &error));
  EXPECT_EQ(ask, TestdVersion);

  struct Case {
    const char *given;
    const char *address;  // null: refused
  } cases[] = {
      {"0", "localhost:0"},           {"1666", "localhost:1666"},         {":1667", "localhost:1667"},
      {"127.0.0.2:5", "127.0.0.2:5"}, {"tcp:127.0.0.1:7", "127.0.0.1:7"}, {"10.1.2.3:5", nullptr},
      {"0.0.0.0:5", nullptr},
  };
  for (const Case &c : cases) {
    std::string address;
    bool ok = TestdListenAddress(c.given, &address, &error);
    EXPECT_EQ(ok, c.address != nullptr) << c.given;
    if (ok) {
      EXPECT_EQ(address, c.address);
    }
  }
}

// Each mistake named in one line; an option of the other mode is refused
// rather than left of no use.
TEST(TestdArgs, NamesEachMistake) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"--scenario=a"}, "unknown option '--scenario'"},
      {{"-s"}, "option '-s' needs a value"},
      {{"-n", "-1"}, "-n needs a count of connections"},
      {{"-P", "=v"}, "-P needs name=value"},
      {{"-r", "root", "-N", "0"}, "-N needs a count of connections of at least 1"},
      {{"-r", "root", "-I", "x"}, "-I needs a number of seconds of at least 1"},
      {{"-r", "root", "-K", "1T"}, "-K needs a size in bytes (a number, K, M or G after it)"},
      {{"-r", "root", "-X", "later"}, "-X needs built or committed"},
      {{"scenario.vxs"}, "unexpected argument 'scenario.vxs'"},
      {{"-r", "root", "-s", "sc"}, "-s does not go with -r"},
      {{"-P", "a=b", "-r", "root"}, "-P does not go with -r"},
      {{"-A"}, "-A goes with -r only"},
      {{"-X", "built", "-s", "sc"}, "-X goes with -r only"},
      {{"-N", "4"}, "-N goes with -r only"},
      {{"--reset-password", "ann"}, "--reset-password goes with -r only"},
      {{"-r", "root", "--reset-password", "ann", "-p", "0"}, "-p does not go with --reset-password"},
      {{"-r", "root", "-A", "--reset-password=ann"}, "-A does not go with --reset-password"},
  };
  for (const Case &c : cases) {
    TestdOptions o;
    TestdAsk ask;
    std::string error;
    std::string line;
    for (const std::string &w : c.words) line += " " + w;
    EXPECT_FALSE(Parse(c.words, &o, &ask, &error)) << line;
    EXPECT_EQ(error, c.error) << line;
  }
}

}  // namespace

namespace {

// Reads the examples with the real loader, so data files they name must exist as well. EXPECT lets
// the loop go on after a failure, so one run reports each broken example.
TEST(Scenario, ShippedExamplesParse) {
  for (const char *name : {"demo.vxs", "files.vxs", "dropped.vxs"}) {
    Scenario s;
    std::string error;
    EXPECT_TRUE(ReadScenario(vxtest::SourceDir() + "/vxtestd/scenarios/" + name, &s, &error)) << error;
    EXPECT_FALSE(s.commands.empty()) << name;
  }
}

}  // namespace
