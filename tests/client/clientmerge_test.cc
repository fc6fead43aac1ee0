// The merge services driven by hand-made server calls: the pieces of a
// merge, how it is resolved (automatically or at the prompt), what the
// user's file holds afterwards and what the server is told. Then the same
// end to end, the command server against the local test server, with the
// editor and merge programs of tests/data/clientmerge and merges cut off by
// a dropped connection or a signal.

#include "client/clientmerge.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "clientfixture.h"
#include "direntries.h"
#include "i18n/charcvt.h"
#include "testdprocess.h"
#include "testenv.h"

namespace {

using Log = std::vector<std::string>;

// One stretch of text as the server sends it, with a mask of where it belongs. Bit 1 is the base,
// 2 theirs, 4 yours, 8 the merged result, and 16 marks the parts of a conflict. So 15 is text
// common to all, 5 (1+4) is text their side removed, 10 (2+8) is what they put in its place, and
// 26 (16+8+2) is their half of a conflict.
struct Piece {
  int bits;
  std::string data;
};

// Common text, a change of theirs, common text.
const std::vector<Piece> kTheirsOnly = {{15, "a\n"}, {5, "b\n"}, {10, "B\n"}, {15, "c\n"}};
// The same with your change instead.
const std::vector<Piece> kYoursOnly = {{15, "a\n"}, {3, "b\n"}, {12, "Y\n"}, {15, "c\n"}};
// A change on each side, apart.
const std::vector<Piece> kBoth = {{15, "a\n"}, {5, "b\n"},  {10, "B\n"}, {15, "c\n"},
                                  {3, "d\n"},  {12, "D\n"}, {15, "e\n"}};
// Both sides changed the same line differently.
const std::vector<Piece> kConflict = {{15, "a\n"}, {17, "b\n"}, {26, "T\n"}, {28, "Y\n"}, {15, "c\n"}};
// Both sides added a different line at the same place: no base text.
const std::vector<Piece> kConflictNoBaseText = {{15, "a\n"}, {26, "T\n"}, {28, "Y\n"}, {15, "c\n"}};

// The version made of the pieces that carry `bit`.
std::string Version(const std::vector<Piece> &pieces, int bit) {
  // Joining the pieces in order rebuilds a whole file. For kTheirsOnly, bit 0x04 picks 15, 5 and
  // 15 and gives "a\nb\nc\n", while bit 0x02 picks 15, 10 and 15 and gives "a\nB\nc\n". For a
  // conflict, bit 0x08 gives both sides one after the other without the marker lines, so it is not
  // what the result file holds.
  std::string s;
  for (const Piece &p : pieces)
    if (p.bits & bit) s += p.data;
  return s;
}

// Also records diffs, merges and help, and merges by writing `mergedForm`.
class MergeUser : public RecordingUser {
 public:
  // The contents are read during the call and put in the log, because the files compared may be
  // temporary ones that are gone by the time a test looks. The order of the two files is kept, so
  // a swapped pair shows up as a difference in the log.
  void Diff(FileSys *f1, FileSys *f2, int doPage, char *flags, Error *e) override {
    log.push_back("Diff " + std::to_string(doPage) + " [" + flags + "]: " + vxtest::ReadFile(f1->Name()) +
                  "|" + vxtest::ReadFile(f2->Name()));
  }
  // Logs the three inputs in the order base, theirs, yours, then overwrites the result file, which
  // is how a real merge program hands back its work. A test must set `mergedForm` before it
  // answers "m", or the result becomes an empty file.
  void Merge(FileSys *base, FileSys *leg1, FileSys *leg2, FileSys *result, Error *e) override {
    log.push_back("Merge: " + vxtest::ReadFile(base->Name()) + "|" + vxtest::ReadFile(leg1->Name()) + "|" +
                  vxtest::ReadFile(leg2->Name()));
    vxtest::WriteFile(result->Name(), mergedForm);
  }
  // `help` is an array of lines ended by a null pointer, and it must hold at least one line since
  // the first is read before the loop. The log gets that first line, enough to count the calls,
  // and the full text goes to `shownHelp`, emptied first so that two calls do not run together.
  void Help(char *const *help) override {
    log.push_back(std::string("Help: ") + help[0]);
    shownHelp.clear();
    for (char *const *line = help; *line; ++line) shownHelp.push_back(*line);
  }

  std::string mergedForm;
  // Every line of the last help shown.
  std::vector<std::string> shownHelp;
};

// Two kinds of nothing are kept apart here. With no reply at all both fields stay empty, while a
// reply that carries no "mergeHow", such as a decline, leaves `how` as "<unset>".
struct Outcome {
  std::string reply;  // the function of the reply to the close; "" for none
  std::string how;    // its "mergeHow"
};

// Runs a merge through a live client connection, with the test playing the server. Play sends the
// calls and collects the reply, Ask does the same with answers queued for the prompt, and Lines
// picks out what the user was shown. The `ui` declared here hides the one in ClientFixture, so
// commands must go through Play to be recorded by a MergeUser.
class ClientMerges : public ClientFixture {
 protected:
  // The connection is settled by one finished command first, so that the first message Play reads
  // is its own "user-resolve" and not something left from the start of the connection.
  void SetUp() override { ConnectSettled(); }

  // One command: the server's level, the merge of `pieces` into your file
  // (written first as the version with bit 0x04), its close, and a marker
  // reply by which the test knows the client has answered everything.
  Outcome Play(const std::vector<Piece> &pieces, Vars close, Vars open = {},
               const char *func = "client-OpenMerge3", const char *level = "40") {
    // Your file is written anew for each call, so a loop over cases does not start from the result
    // of the case before. `mine` wins over the pieces when it is not empty.
    if (writeYours) vxtest::WriteFile(yours, mine.empty() ? Version(pieces, 0x04) : mine);
    // All the calls are queued before the command runs, and the client works through them in this
    // order inside RunTag and WaitTag. The level has to come ahead of the close, since it decides
    // how an edited merge is reported.
    server.Send({{"server2", level}}, "protocol");
    Vars o{{"path", yours}, {"handle", "m"}};
    o.insert(o.end(), open.begin(), open.end());
    server.Send(o, func);
    for (const Piece &p : pieces)
      server.Send({{"handle", "m"}, {"data", p.data}, {"bits", std::to_string(p.bits)}}, "client-WriteMerge");
    Vars c{{"handle", "m"}};
    // These two names are what the client calls back with, so the reply tells by its function
    // alone whether the merge was accepted or declined.
    if (answered) c.insert(c.end(), {{"mergeConfirm", "dm-Confirm"}, {"mergeDecline", "dm-Decline"}});
    c.insert(c.end(), close.begin(), close.end());
    server.Send(c, "client-CloseMerge");
    // The client answers this call after it has dealt with the close, so "dm-End" arriving with
    // nothing before it proves that the close got no reply. Without such a marker the loop below
    // would have to wait for a message that may not come.
    server.Send({{"confirm", "dm-End"}}, "client-Ack");
    Release(server);
    client->RunTag("resolve", &ui);
    client->WaitTag();
    EXPECT_EQ(server.Next().Get("func"), "user-resolve");
    Outcome out;
    for (;;) {
      Message m = server.Next();
      std::string f = m.Get("func");
      // An empty message means there is nothing more to read, and stopping on it keeps a lost
      // connection from turning into an endless loop.
      if (f == "dm-End" || m.vars.empty()) break;
      out.reply = f;
      out.how = m.Get("mergeHow");
    }
    return out;
  }
  // No "mergeAuto" is sent, which makes the client ask. The log is cleared here but not in Play,
  // so after several Play calls Lines sees the entries of all of them, and after Ask just those of
  // the last command.
  Outcome Ask(const std::vector<Piece> &pieces, std::deque<std::string> answers, Vars open = {}) {
    ui.answers = std::move(answers);
    ui.log.clear();
    return Play(pieces, {}, open);
  }
  // The log entries that start with `prefix`.
  Log Lines(const std::string &prefix) const {
    // Compares the start of each entry, so "Message" matches both "Message 1" and "Message 3",
    // while "Message 3" narrows it to one level.
    Log out;
    for (const std::string &l : ui.log)
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }

  MergeUser ui;
  // Your file's content when it is not made of the pieces.
  std::string mine;
  // Cleared when the test prepares your path itself.
  bool writeYours = true;
  // Cleared for a close that names no reply.
  bool answered = true;
  // Must stay ahead of `yours`, whose initializer asks it for a path. Tests list this folder
  // afterwards to see that the merge left no file of its own beside f.c.
  vxtest::TempDir ws;
  std::string yours = ws.Sub("f.c");
};

// One row of the automatic resolve: the pieces, the force asked for, and the expected answer.
// `keeps` is a bit for Version, so 0x02 expects their text in your file and 0x08 the clean merge.
// With 0 the file holds markers and its content is left to other tests.
struct AutoCase {
  const char *name;
  const std::vector<Piece> *pieces;
  const char *mergeAuto;
  bool showAll;
  const char *reply;
  const char *how;  // "<unset>" for none
  int keeps;        // the bit of the version your file ends with; 0 the result
  bool noBase = false;
};

// The three forces differ in how much they settle alone. "safe" takes a side when just one side
// changed, "auto" also takes a merge without conflicts, and "force" accepts a result with markers
// in it as an edit. For kBoth that is a decline, "merged", and "merged"; for kConflict a decline,
// a decline, and "edit".
TEST_F(ClientMerges, AutomaticResolveFollowsTheCountsAndTheForce) {
  const AutoCase cases[] = {
      {"theirs only", &kTheirsOnly, "safe", false, "dm-Confirm", "theirs", 0x02},
      {"theirs only", &kTheirsOnly, "auto", false, "dm-Confirm", "theirs", 0x02},
      {"theirs only", &kTheirsOnly, "force", false, "dm-Confirm", "theirs", 0x02},
      {"yours only", &kYoursOnly, "safe", false, "dm-Confirm", "yours", 0x04},
      {"yours only", &kYoursOnly, "auto", false, "dm-Confirm", "yours", 0x04},
      {"yours only", &kYoursOnly, "force", false, "dm-Confirm", "yours", 0x04},
      {"both apart", &kBoth, "safe", false, "dm-Decline", "<unset>", 0x04},
      {"both apart", &kBoth, "auto", false, "dm-Confirm", "merged", 0x08},
      {"both apart", &kBoth, "force", false, "dm-Confirm", "merged", 0x08},
      {"conflict", &kConflict, "safe", false, "dm-Decline", "<unset>", 0x04},
      {"conflict", &kConflict, "auto", false, "dm-Decline", "<unset>", 0x04},
      {"conflict", &kConflict, "force", false, "dm-Confirm", "edit", 0},
      // A conflict counts whether or not it begins with base text.
      {"conflict without base text", &kConflictNoBaseText, "safe", false, "dm-Decline", "<unset>", 0x04},
      {"conflict without base text", &kConflictNoBaseText, "auto", false, "dm-Decline", "<unset>", 0x04},
      {"conflict without base text", &kConflictNoBaseText, "force", false, "dm-Confirm", "edit", 0},
      {"show all", &kTheirsOnly, "force", true, "dm-Confirm", "edit", 0},
      {"show all", &kTheirsOnly, "auto", true, "dm-Confirm", "theirs", 0x02},
      {"show all", &kTheirsOnly, "safe", true, "dm-Confirm", "theirs", 0x02},
      // Markers in the result without a conflict still need a person.
      {"show all, both apart", &kBoth, "auto", true, "dm-Decline", "<unset>", 0x04},
      {"no base", &kBoth, "safe", false, "dm-Decline", "<unset>", 0x04, true},
      {"no base", &kBoth, "auto", false, "dm-Decline", "<unset>", 0x04, true},
      {"no base", &kBoth, "force", false, "dm-Confirm", "theirs", 0x02, true},
      {"no base, theirs unchanged", &kYoursOnly, "safe", false, "dm-Confirm", "theirs", 0x02, true},
      {"no base, show all", &kBoth, "force", true, "dm-Confirm", "edit", 0, true},
  };
  for (const AutoCase &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.mergeAuto);
    Vars open;
    // The client goes by the presence of these two variables, so an empty value is enough to turn
    // them on, and leaving them out is the way to turn them off.
    if (c.showAll) open.push_back({"showAll", ""});
    if (c.noBase) open.push_back({"noBase", ""});
    Outcome out = Play(*c.pieces, {{"mergeAuto", c.mergeAuto}}, open);
    EXPECT_EQ(out.reply, c.reply);
    EXPECT_EQ(out.how, c.how);
    if (c.keeps) {
      EXPECT_EQ(vxtest::ReadFile(yours), Version(*c.pieces, c.keeps));
    }
    // Checked after a decline as well as after an accept, since both must clear away the files the
    // merge made next to yours.
    EXPECT_EQ(Entries(ws.path()), (Log{"f.c"}));
  }
}

TEST_F(ClientMerges, ChunkCountsAreShown) {
  // A different number of chunks of each kind, so that none is counted
  // or shown as another.
  std::vector<Piece> pieces = {{15, "a\n"}};
  // Adds the chunk `n` times and puts common text after each copy. The common text ends a chunk,
  // so two neighbours of the same kind count as two. With the calls below the kinds come to 1, 2,
  // 3 and 4, and a count shown in the wrong place gives a different number.
  auto chunks = [&pieces](int n, std::vector<Piece> chunk) {
    for (int i = 0; i < n; ++i) {
      pieces.insert(pieces.end(), chunk.begin(), chunk.end());
      pieces.push_back({15, "c\n"});
    }
  };
  chunks(1, {{3, "b\n"}, {12, "Y\n"}});
  chunks(2, {{5, "b\n"}, {10, "T\n"}});
  chunks(3, {{1, "b\n"}, {14, "B\n"}});
  chunks(4, {{17, "b\n"}, {26, "T\n"}, {28, "Y\n"}});
  Play(pieces, {{"mergeAuto", "safe"}});
  // The same pieces without a base give a single number, 2. It equals the count of their chunks
  // above, and the other kinds would have given 1, 3 or 4. Play keeps the log, so the test finds
  // one message from each run.
  Play(pieces, {{"mergeAuto", "safe"}}, {{"noBase", ""}});
  EXPECT_EQ(Lines("Message"), (Log{"Message 1: Diff chunks: 1 yours + 2 theirs + 3 both + 4 conflicting",
                                   "Message 1: Diff chunks: 2 between yours and theirs (no common base)"}));
}

// Guards the start of the piece stream, where there is no earlier piece to compare with. If the
// first chunk were missed, yoursFirst would count 0 yours and "safe" would wrongly settle it as
// theirs, losing the added line.
TEST_F(ClientMerges, FirstPieceCountsLikeAnyOther) {
  // Your line added at the top, their change at the bottom.
  const std::vector<Piece> yoursFirst = {{12, "mine\n"}, {15, "a\n"}, {5, "b\n"}, {10, "B\n"}};
  // Both changed the first line.
  const std::vector<Piece> conflictFirst = {{17, "b\n"}, {26, "T\n"}, {28, "Y\n"}, {15, "c\n"}};
  // The marker is the very first line of the file, with no blank line ahead of it. The space after
  // ORIGINAL, THEIRS and YOURS stays although no names were sent.
  const std::string markedFirst = ">>>> ORIGINAL \nb\n==== THEIRS \nT\n==== YOURS \nY\n<<<<\nc\n";
  struct Case {
    const char *name;
    const std::vector<Piece> *pieces;
    const char *mergeAuto;
    const char *how;  // "<unset>" for a decline
    std::string after;
    const char *counts;
  } cases[] = {
      {"yours first, safe", &yoursFirst, "safe", "<unset>", "mine\na\nb\n",
       "1 yours + 1 theirs + 0 both + 0"},
      {"yours first, auto", &yoursFirst, "auto", "merged", "mine\na\nB\n", "1 yours + 1 theirs + 0 both + 0"},
      {"conflict first, safe", &conflictFirst, "safe", "<unset>", "Y\nc\n",
       "0 yours + 0 theirs + 0 both + 1"},
      {"conflict first, force", &conflictFirst, "force", "edit", markedFirst,
       "0 yours + 0 theirs + 0 both + 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ui.log.clear();
    Outcome out = Play(*c.pieces, {{"mergeAuto", c.mergeAuto}});
    EXPECT_EQ(out.how, c.how);
    EXPECT_EQ(vxtest::ReadFile(yours), c.after);
    EXPECT_EQ(Lines("Message"), (Log{std::string("Message 1: Diff chunks: ") + c.counts + " conflicting"}));
  }
  // Theirs over a conflict in the first line is confirmed first.
  Outcome out = Ask(conflictFirst, {"at", "n", "s"});
  EXPECT_EQ(out.how, "<unset>");
  EXPECT_EQ(Lines("Prompt: This overrides").size(), 1u) << testing::PrintToString(ui.log);
  EXPECT_EQ(vxtest::ReadFile(yours), "Y\nc\n");
}

TEST_F(ClientMerges, EditIsReportedAsMergedToOldServers) {
  // Level "10" in place of Play's usual "40". The same forced conflict is reported as "edit" at
  // the higher level, in the table of automatic cases, and here it must come out as "merged".
  Outcome out = Play(kConflict, {{"mergeAuto", "force"}}, {}, "client-OpenMerge3", "10");
  EXPECT_EQ(out.reply, "dm-Confirm");
  EXPECT_EQ(out.how, "merged");
}

TEST_F(ClientMerges, ConflictGetsNamedMarkersAndNewlinesBeforeThem) {
  // The three conflict pieces end without a newline. A marker has to start its own line to be
  // recognised later, so a newline is added before each marker that follows such text: "b" becomes
  // "b\n" ahead of "==== THEIRS f.c#3".
  const std::vector<Piece> pieces = {{15, "a\n"}, {17, "b"}, {26, "T"}, {28, "Y"}, {15, "c\n"}};
  Outcome out = Play(pieces, {{"mergeAuto", "force"}},
                     {{"baseName", "f.c#1"}, {"theirName", "f.c#3"}, {"yourName", "f.c"}});
  EXPECT_EQ(out.how, "edit");
  EXPECT_EQ(vxtest::ReadFile(yours),
            "a\n>>>> ORIGINAL f.c#1\nb\n==== THEIRS f.c#3\nT\n==== YOURS f.c\nY\n<<<<\nc\n");
}

TEST_F(ClientMerges, ShowAllMarksEveryChunk) {
  // Both sides apart, then the same change on both.
  std::vector<Piece> pieces = kBoth;
  pieces.insert(pieces.end(), {{1, "f\n"}, {14, "F\n"}, {15, "g\n"}});
  Outcome out =
      Play(pieces, {{"mergeAuto", "force"}}, {{"showAll", ""}, {"theirName", "t"}, {"yourName", "y"}});
  EXPECT_EQ(out.how, "edit");
  EXPECT_EQ(vxtest::ReadFile(yours),
            "a\n>>>> ORIGINAL \nb\n==== THEIRS t\nB\n<<<<\nc\n>>>> ORIGINAL \nd\n==== YOURS y\nD\n<<<<\ne\n"
            ">>>> ORIGINAL \nf\n==== BOTH t y\nF\n<<<<\ng\n");
}

TEST_F(ClientMerges, PieceKeptOutOfTheResultAddsNoLine) {
  // Their side drops a last line that has no newline.
  const std::vector<Piece> pieces = {{15, "a\n"}, {5, "b"}, {17, "c\n"}, {26, "T\n"}, {28, "Y\n"}, {15, ""}};
  Play(pieces, {{"mergeAuto", "force"}});
  EXPECT_EQ(vxtest::ReadFile(yours), "a\n>>>> ORIGINAL \nc\n==== THEIRS \nT\n==== YOURS \nY\n<<<<\n");
}

TEST_F(ClientMerges, EmptyAnswerTakesTheSuggestionShownInThePrompt) {
  // One change of theirs and none of yours makes "at" the suggestion. Taking it overrides nothing,
  // so a single prompt is logged and no confirmation follows.
  Outcome out = Ask(kTheirsOnly, {""});
  EXPECT_EQ(out.how, "theirs");
  EXPECT_EQ(Lines("Prompt"), (Log{"Prompt: Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) [at]: "}));
  EXPECT_EQ(vxtest::ReadFile(yours), Version(kTheirsOnly, 0x02));
}

// A dialogue with the user, answer by answer. The answers are used up in order, and when they run
// out the next prompt meets the end of input.
struct AnswerCase {
  const char *name;
  const std::vector<Piece> *pieces;
  std::deque<std::string> answers;
  const char *reply;
  const char *how;
  Log prompts;  // what was asked, the merge prompt shortened to its suggestion
};

// Each confirmation guards against one mistake: "at" losing your changes, "ae" keeping markers,
// "am" dropping the fact of an edit. In "at confirmed" the "x" is no valid answer and the question
// is asked again, "n" goes back to the merge prompt, and a capital "Y" counts as yes. Five answers
// therefore give five prompts.
TEST_F(ClientMerges, AnswersAtThePrompt) {
  const char *confirm = "This overrides your changes: confirm accept (y/n)? ";
  const char *markers = "There are still change markers: confirm accept (y/n)? ";
  const char *edit = "Use 'ae' to indicate original edits: confirm accept merge (y/n)? ";
  const AnswerCase cases[] = {
      {"at unasked", &kTheirsOnly, {"at"}, "dm-Confirm", "theirs", {"[at]"}},
      {"at confirmed",
       &kBoth,
       {"at", "x", "n", "at", "Y"},
       "dm-Confirm",
       "theirs",
       {"[am]", confirm, confirm, "[am]", confirm}},
      {"a takes merged", &kBoth, {"a"}, "dm-Confirm", "merged", {"[am]"}},
      {"ay", &kConflict, {"ay"}, "dm-Confirm", "yours", {"[e]"}},
      {"ae with markers",
       &kConflict,
       {"ae", "n", "a", "y"},
       "dm-Confirm",
       "edit",
       {"[e]", markers, "[e]", markers}},
      {"am over markers",
       &kConflict,
       {"am", "n", "am", "y"},
       "dm-Confirm",
       "merged",
       {"[e]", edit, "[e]", edit}},
      {"s", &kBoth, {"s"}, "dm-Decline", "<unset>", {"[am]"}},
      {"end of input", &kBoth, {}, "dm-Decline", "<unset>", {"[am]"}},
      {"end of input in a question", &kBoth, {"at"}, "dm-Decline", "<unset>", {"[am]", confirm, "[am]"}},
  };
  for (const AnswerCase &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = Ask(*c.pieces, c.answers);
    EXPECT_EQ(out.reply, c.reply);
    EXPECT_EQ(out.how, c.how);
    Log prompts;
    for (std::string p : Lines("Prompt: ")) {
      // The 8 is the length of "Prompt: ". The merge prompt holds a suggestion in brackets and is
      // cut down to it, for example "[am]". The confirmations have no bracket and are compared
      // whole.
      p = p.substr(8);
      size_t at = p.find('[');
      prompts.push_back(at == std::string::npos ? p : p.substr(at, p.find(']') - at + 1));
    }
    EXPECT_EQ(prompts, c.prompts);
    EXPECT_EQ(Entries(ws.path()), (Log{"f.c"}));
  }
}

TEST_F(ClientMerges, EndOfInputIsReported) {
  // Nothing is queued, so the first prompt already fails to get an answer. The error appears once,
  // and the merge does not go on asking.
  Ask(kBoth, {});
  EXPECT_EQ(Lines("HandleError"), (Log{"HandleError: EOF reading terminal."}));
}

TEST_F(ClientMerges, UnknownAnswerAndHelp) {
  // "x" is unknown from its first letter and "ax" from its second, and both get the same message.
  // "?" and "h" are two ways to the same help. The last "s" ends the dialogue without resolving.
  Ask(kBoth, {"x", "ax", "?", "h", "s"});
  EXPECT_EQ(Lines("Message 3"),
            (Log{"Message 3: Unknown flag.  Try ? for help.", "Message 3: Unknown flag.  Try ? for help."}));
  EXPECT_EQ(Lines("Help"), (Log{"Help: Three-way merge options:", "Help: Three-way merge options:"}));
  EXPECT_EQ(ui.shownHelp, (Log{
                              "Three-way merge options:",
                              "",
                              "    Accept:",
                              "            at              Keep only changes to their file.",
                              "            ay              Keep only changes to your file.",
                              "            am              Keep merged file.",
                              "            ae              Keep merged and edited file.",
                              "            a               Keep autoselected file.",
                              "",
                              "    Diff:",
                              "            dt              See their changes alone.",
                              "            dy              See your changes alone.",
                              "            dm              See merged changes.",
                              "            d               Diff your file against merged file.",
                              "",
                              "    Edit:",
                              "            et              Edit their file (read only).",
                              "            ey              Edit your file (read/write).",
                              "            e               Edit merged file (read/write).",
                              "",
                              "    Misc:",
                              "            m               Run '$VXMERGE base theirs yours merged'.",
                              "            s               Skip this file.",
                              "            h               Print this help message.",
                              "            ^C              Quit the resolve operation.",
                              "",
                              "The autoselected 'accept' option is shown in []'s on the prompt.",
                              "",
                          }));
}

TEST_F(ClientMerges, DiffsShowThePairsWithTheServersFlagsAndEditsTheirOrYourFile) {
  ui.keepForm = true;
  // The answers are in the order of the expected log entries: "d" compares yours with the result,
  // "dm" the base with the result, "dt" the base with theirs, and "dy" the base with yours. Each
  // pair has the older text first, and the flags sent at the open are passed on to each diff.
  Ask(kConflict, {"d", "dm", "dt", "dy", "et", "ey", "s"}, {{"diffFlags", "u"}});
  // This `mine` is a local text for the comparisons and hides the fixture's member. The member
  // stays empty, so Play still writes your file from the pieces.
  const std::string base = "a\nb\nc\n", theirs = "a\nT\nc\n", mine = "a\nY\nc\n";
  const std::string result = "a\n>>>> ORIGINAL \nb\n==== THEIRS \nT\n==== YOURS \nY\n<<<<\nc\n";
  EXPECT_EQ(Lines("Diff"), (Log{"Diff 1 [u]: " + mine + "|" + result, "Diff 1 [u]: " + base + "|" + result,
                                "Diff 1 [u]: " + base + "|" + theirs, "Diff 1 [u]: " + base + "|" + mine}));
  EXPECT_EQ(Lines("Edit"), (Log{"Edit: " + theirs, "Edit: " + mine}));
}

// After an edit the result is compared with the other versions, and the suggestion follows from
// its content. Text equal to theirs gives "at", equal to yours "ay", anything else without markers
// "ae". A marker line that is still there leaves the suggestion at "e".
TEST_F(ClientMerges, EditingTheResultChangesTheSuggestion) {
  struct Case {
    const char *edited;
    const char *next;  // the suggestion after the edit
  } cases[] = {
      {"a\nT\nc\n", "[at]"},
      {"a\nY\nc\n", "[ay]"},
      {"a\nnew\nc\n", "[ae]"},
      // Markers left: still "e".
      {"a\n==== YOURS \nc\n", "[e]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.edited);
    ui.editedForm = c.edited;
    Outcome out = Ask(kConflict, {"e", "s"});
    EXPECT_EQ(out.reply, "dm-Decline");
    Log prompts = Lines("Prompt");
    // An ASSERT, because the two lines after it index the list and would read past its end if a
    // prompt were missing.
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_NE(prompts[0].find("[e]"), std::string::npos);
    EXPECT_NE(prompts[1].find(c.next), std::string::npos);
  }
}

TEST_F(ClientMerges, EditedResultIsKept) {
  ui.editedForm = "a\nboth\nc\n";
  // "am" after an edit asks whether the edit was meant.
  Outcome out = Ask(kConflict, {"e", "am", "y"});
  EXPECT_EQ(out.how, "merged");
  EXPECT_EQ(vxtest::ReadFile(yours), "a\nboth\nc\n");
  // Here the empty answer takes the suggested "ae", which already says that an edit was meant. No
  // question follows, and the outcome is "edit".
  out = Ask(kConflict, {"e", ""});
  EXPECT_EQ(out.how, "edit");
  EXPECT_EQ(Lines("Prompt").back().find("Use 'ae'"), std::string::npos);
}

TEST_F(ClientMerges, MergeProgramSeesBaseTheirsYoursAndWritesTheResult) {
  ui.mergedForm = "a\nTY\nc\n";
  // The program's output is neither side's text and has no markers, so the suggestion becomes "ae"
  // and the empty answer accepts it as an "edit".
  Outcome out = Ask(kConflict, {"m", ""});
  EXPECT_EQ(out.how, "edit");
  EXPECT_EQ(Lines("Merge"), (Log{"Merge: a\nb\nc\n|a\nT\nc\n|a\nY\nc\n"}));
  EXPECT_EQ(vxtest::ReadFile(yours), "a\nTY\nc\n");
}

// Without a text merge there is no result file to accept, so the choice is between the two whole
// files. Automatic resolving settles just the case where both are identical, and even "force"
// declines when they differ.
TEST_F(ClientMerges, TwoWayMergeOfBinaryFiles) {
  struct Case {
    const char *name;
    std::string theirs;
    Vars close;
    std::deque<std::string> answers;
    const char *reply;
    const char *how;
    std::string after;
  } cases[] = {
      {"identical, automatic", "\x01mine", {{"mergeAuto", "safe"}}, {}, "dm-Confirm", "theirs", "\x01mine"},
      // Asked, the same content is still a question.
      {"identical, at confirmed", "\x01mine", {}, {"at", "y"}, "dm-Confirm", "theirs", "\x01mine"},
      {"identical, s", "\x01mine", {}, {"s"}, "dm-Decline", "<unset>", "\x01mine"},
      {"different, automatic",
       "\x02theirs",
       {{"mergeAuto", "force"}},
       {},
       "dm-Decline",
       "<unset>",
       "\x01mine"},
      {"at confirmed",
       "\x02theirs",
       {},
       {"a", "e", "x", "?", "d", "at", "y"},
       "dm-Confirm",
       "theirs",
       "\x02theirs"},
      {"ay", "\x02theirs", {}, {"ay"}, "dm-Confirm", "yours", "\x01mine"},
      {"s", "\x02theirs", {}, {"s"}, "dm-Decline", "<unset>", "\x01mine"},
      {"end of input", "\x02theirs", {}, {}, "dm-Decline", "<unset>", "\x01mine"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ui.answers = c.answers;
    ui.log.clear();
    // A two-way merge takes every piece as theirs, whatever its bits.
    mine = "\x01mine";
    Outcome out = Play({{0, c.theirs}}, c.close, {{"type", "1"}}, "client-OpenMerge2");
    EXPECT_EQ(out.reply, c.reply);
    EXPECT_EQ(out.how, c.how);
    EXPECT_EQ(vxtest::ReadFile(yours), c.after);
    EXPECT_EQ(Entries(ws.path()), (Log{"f.c"}));
  }
}

TEST_F(ClientMerges, TwoWayPromptHelpDiffAndEdits) {
  const char *prompt = "Prompt: Accept (at/ay) Edit (et/ey) Skip (s) Help (?): ";
  // Nine answers make nine prompts: seven merge prompts up to "at", the confirmation that gets
  // "n", and one more merge prompt for "s". "a" is unknown here because there is no suggestion to
  // accept, and "ex" because "e" needs a "t" or "y" after it.
  ui.answers = {"?", "a", "ex", "d", "et", "ey", "at", "n", "s"};
  ui.keepForm = true;
  mine = "\x01mine";
  Outcome out = Play({{0, "\x02theirs"}}, {}, {{"type", "1"}}, "client-OpenMerge2");
  EXPECT_EQ(out.reply, "dm-Decline");
  EXPECT_EQ(Lines("Prompt"), (Log{prompt, prompt, prompt, prompt, prompt, prompt, prompt,
                                  "Prompt: This overrides your changes: confirm accept (y/n)? ", prompt}));
  // The note comes once, before the first prompt.
  EXPECT_EQ(Lines("Message"),
            (Log{"Message 1: Non-text file merge.", "Message 3: Unknown flag.  Try ? for help.",
                 "Message 3: Unknown flag.  Try ? for help."}));
  EXPECT_EQ(Lines("Diff"), (Log{"Diff 1 []: \x02theirs|\x01mine"}));
  EXPECT_EQ(Lines("Edit"), (Log{"Edit: \x02theirs", "Edit: \x01mine"}));
  EXPECT_EQ(ui.shownHelp, (Log{
                              "Two-way merge options:",
                              "",
                              "    Accept:",
                              "            at              Keep only changes to their file.",
                              "            ay              Keep only changes to your file.",
                              "",
                              "    Diff:",
                              "            d               Diff their file against yours->",
                              "",
                              "    Edit:",
                              "            et              Edit their file (read/write).",
                              "            ey              Edit your file (read/write).",
                              "",
                              "    Misc:",
                              "            s               Skip this file.",
                              "            h               Print this help message.",
                              "            ^C              Quit the resolve operation.",
                              "",
                          }));
}

// Breaks the merge at three different steps and expects the same from each: a decline to the
// server, a report to the user, and nothing left behind. "auto" would have accepted kTheirsOnly
// had the step worked, so a decline can come from the failure alone.
TEST_F(ClientMerges, FailuresDeclineAndKeepYourFile) {
  struct Case {
    const char *name;
    const char *func;
    const char *error;  // the start of what is reported
  } cases[] = {
      // The merge's files cannot be made beside a path in a missing folder.
      {"open", "client-OpenMerge3", "HandleError: open for write: "},
      // Their version cannot be renamed over a folder in the way.
      {"rename", "client-OpenMerge3", "HandleError: rename: "},
      // A file that cannot be read is not known to equal theirs.
      {"compare", "client-OpenMerge2", "Message 1: Must resolve manually."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::TempDir dir;
    // Play must leave the path alone, since each case depends on what is there: a missing folder,
    // a folder in place of the file, or no file at all.
    writeYours = false;
    yours = dir.Sub(std::string(c.name) == "open" ? "missing/f.c" : "f.c");
    if (std::string(c.name) == "rename") vxtest::WriteFile(dir.Sub("f.c/inside"), "kept\n");
    ui.log.clear();
    Outcome out = Play(kTheirsOnly, {{"mergeAuto", "auto"}}, {}, c.func);
    EXPECT_EQ(out.reply, "dm-Decline");
    bool reported = false;
    // Just the start is compared, because the rest of the line holds the temporary folder's path
    // and the system's error text, which vary from run to run.
    for (const std::string &l : ui.log) reported |= l.compare(0, std::strlen(c.error), c.error) == 0;
    EXPECT_TRUE(reported) << testing::PrintToString(ui.log);
    std::vector<std::string> left = Entries(dir.path());
    // In the "rename" case the folder named f.c was there before and must stay. In the other two
    // the directory has to be as empty as it was at the start.
    EXPECT_EQ(left, std::string(c.name) == "rename" ? Log{"f.c"} : Log{});
    if (std::string(c.name) == "rename") {
      EXPECT_EQ(vxtest::ReadFile(dir.Sub("f.c/inside")), "kept\n");
    }
  }
}

TEST_F(ClientMerges, CloseWithoutAReplyNameResolvesNothing) {
  answered = false;
  // The answer is there to expose a mistake: if the client did ask, "at" would change your file
  // and the checks below would see it. "auto" would likewise have taken theirs, had the close
  // named a reply.
  ui.answers = {"at"};
  Outcome out = Play(kTheirsOnly, {{"mergeAuto", "auto"}});
  EXPECT_EQ(out.reply, "");
  EXPECT_EQ(Lines("Message"), Log{});
  EXPECT_EQ(vxtest::ReadFile(yours), Version(kTheirsOnly, 0x04));
  EXPECT_EQ(Entries(ws.path()), (Log{"f.c"}));
}

TEST_F(ClientMerges, FileThatCannotBeMadeWritableIsDeclinedUnasked) {
  // Your file is gone, so it cannot take the edits of a resolve.
  writeYours = false;
  // As the answer would accept theirs, a prompt shown by mistake would end in "dm-Confirm" and
  // create f.c. The empty folder at the end shows that neither happened.
  ui.answers = {"at"};
  Outcome out = Play(kTheirsOnly, {{"mergePerms", "rw"}});
  EXPECT_EQ(out.reply, "dm-Decline");
  EXPECT_EQ(Lines("Prompt"), Log{});
  EXPECT_EQ(Lines("HandleError").size(), 1u) << testing::PrintToString(ui.log);
  EXPECT_EQ(Entries(ws.path()), Log{});
}

TEST_F(ClientMerges, MergePermsAreAppliedToTheKeptFile) {
  struct Case {
    const char *perms;
    bool writable;
  } cases[] = {{"rw", true}, {"ro", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.perms);
    Outcome out = Play(kTheirsOnly, {{"mergeAuto", "auto"}, {"mergePerms", c.perms}});
    EXPECT_EQ(out.how, "theirs");
    // Checked apart from the permissions, so that a file which has gone missing is not mistaken
    // for a read-only one.
    EXPECT_EQ(access(yours.c_str(), F_OK), 0);
    std::unique_ptr<FileSys> f(FileSys::Create(TypeText));
    f->Set(yours.c_str());
    EXPECT_EQ((f->Stat() & StatWritable) != 0, c.writable);
  }
}

// A user interface with no file class for any type.
class NoFilesUser : public RecordingUser {
 public:
  // Stands for a file type the user interface cannot handle. The merge gets null instead of a file
  // object and has to turn that into an error at Open.
  FileSys *File(FileSysType type) override { return nullptr; }
};

// ClientMerge32 must also pass as a ClientMerge3, so the case without a base expects both casts to
// succeed. The value 7 is no merge type and falls back to the plain three-way merge.
TEST(ClientMergeObjects, CreateMakesTheVariantOfTheMergeType) {
  RecordingUser ui;
  struct Case {
    int type;
    bool twoWay;
    bool noBase;
  } cases[] = {{MergeTwoWay, true, false},
               {MergeThreeWay, false, false},
               {MergeThreeWayNoBase, false, true},
               {7, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, TypeText, static_cast<MergeType>(c.type)));
    EXPECT_EQ(dynamic_cast<ClientMerge2 *>(m.get()) != nullptr, c.twoWay);
    EXPECT_EQ(dynamic_cast<ClientMerge3 *>(m.get()) != nullptr, !c.twoWay);
    EXPECT_EQ(dynamic_cast<ClientMerge32 *>(m.get()) != nullptr, c.noBase);
  }
}

// Opens the merge for your file at `path`, writes the pieces through
// `cvt` (may be null) and closes it.
void WriteMerge(ClientMerge *m, const std::string &path, const std::vector<Piece> &pieces, CharSetCvt *cvt,
                Error *e) {
  // Follows the order the server's calls have: one Open, a Write for each piece, one Close. Errors
  // gather in `e` and are not looked at in between, so the caller has to test it before it relies
  // on the files. The bits travel as decimal text, as in the client-WriteMerge call.
  StrBuf p;
  p.Set(path.c_str());
  m->Open(&p, e, cvt);
  for (const Piece &piece : pieces) {
    StrRef data(piece.data.data(), static_cast<int>(piece.data.size()));
    StrBuf bits;
    bits << piece.bits;
    m->Write(&data, &bits, e);
  }
  m->Close(e);
}

// A marker counts only as the exact line the merge wrote. "<<<<" is one, while "<<<< " with a
// space, "==== THEIRS x" with a name this merge was not given, and a bare ">>>>" are ordinary
// text.
TEST(ClientMergeObjects, AcceptableOnceNoMarkerLineIsLeft) {
  struct Case {
    const char *name;
    const std::vector<Piece> *pieces;
    std::string result;  // written over the result after the merge; "" keeps it
    int acceptable;
  } cases[] = {
      {"markers as written", &kConflict, "", 0},
      {"a marker left", &kConflict, "a\nT\n<<<<\n", 0},
      {"lines that only look like markers", &kConflict, "a\n<<<< \n==== THEIRS x\n>>>>\n", 1},
      {"markers gone", &kConflict, "a\nT\nc\n", 1},
      // No marker was written, so a marker line is the user's own text.
      {"no markers written", &kTheirsOnly, "<<<<\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::TempDir dir;
    std::string path = dir.Sub("f.c");
    vxtest::WriteFile(path, Version(*c.pieces, 0x04));
    RecordingUser ui;
    std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, TypeText, MergeThreeWay));
    Error e;
    WriteMerge(m.get(), path, *c.pieces, nullptr, &e);
    ASSERT_FALSE(e.Test()) << Formatted(e);
    // Done after WriteMerge has closed the merge, so the text stands in for what an editor would
    // leave and is not written over by later pieces.
    if (!c.result.empty()) vxtest::WriteFile(m->GetResultFile()->Name(), c.result);
    EXPECT_EQ(m->IsAcceptable(), c.acceptable);
  }
}

TEST(ClientMergeObjects, EditedResultInTheClientsSetComparesWithThePieces) {
  // The pieces are UTF-8, the files Shift-JIS: their line is U+65E5, E6 97 A5
  // in a piece and 93 FA on disk, and so is their name in the marker.
  const std::vector<Piece> pieces = {
      {15, "a\n"}, {17, "b\n"}, {26, "\xE6\x97\xA5\n"}, {28, "Y\n"}, {15, "c\n"}};
  struct Case {
    const char *edited;  // as the editor leaves the result
    const char *next;    // the suggestion then
    int acceptable;
  } cases[] = {
      {"a\n\x93\xFA\nc\n", "[at]", 1},
      {"a\nY\nc\n", "[ay]", 1},
      {"a\n==== THEIRS \x93\xFA\nc\n", "[e]", 0},
  };
  // The name is given in UTF-8 like the pieces. The merge has to look for the marker in its
  // converted form, or the third case would pass as acceptable with a marker still in the file.
  StrRef theirName("\xE6\x97\xA5");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.next);
    vxtest::TempDir dir;
    std::string path = dir.Sub("f.c");
    vxtest::WriteFile(path, "a\nY\nc\n");
    MergeUser ui;
    ui.editedForm = c.edited;
    ui.answers = {"e", "s"};
    // Declared before the merge that uses it, so it is destroyed after it. The conversion goes
    // from the server's set to that of the files, and a comparison that skipped it would set E6 97
    // A5 against 93 FA and suggest "ae" instead of "at".
    std::unique_ptr<CharSetCvt> toLocal(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, CharSetCvt::CsShiftJis));
    std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, TypeUnicode, MergeThreeWay));
    m->SetNames(nullptr, &theirName, nullptr);
    Error e;
    WriteMerge(m.get(), path, pieces, toLocal.get(), &e);
    ASSERT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(m->Resolve(&e), MergeSkip);
    std::vector<std::string> prompts;
    // Keeps the merge prompts and cuts each from its bracket on, so the pair shows the suggestion
    // before the edit and the one after it.
    for (const std::string &l : ui.log)
      if (l.rfind("Prompt: Accept", 0) == 0) prompts.push_back(l.substr(l.find('[')));
    EXPECT_EQ(prompts, (Log{"[e]: ", std::string(c.next) + ": "}));
    EXPECT_EQ(m->IsAcceptable(), c.acceptable);
  }
}

// The user's edit of the result exists nowhere else: when it cannot replace
// your file it stays where it is, and the failure says where.
TEST(ClientMergeObjects, EditedResultThatCannotTakeItsPlaceIsKept) {
  for (MergeStatus status : {MergeEdit, MergeMerged}) {
    SCOPED_TRACE(status);
    vxtest::TempDir dir;
    // A folder where your file should be: the rename fails.
    vxtest::WriteFile(dir.Sub("f.c/inside"), "kept\n");
    RecordingUser ui;
    std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, TypeText, MergeThreeWay));
    Error e;
    WriteMerge(m.get(), dir.Sub("f.c"), kConflict, nullptr, &e);
    ASSERT_FALSE(e.Test()) << Formatted(e);
    // Copied to a string because the name is needed again after the merge object is destroyed.
    std::string result = m->GetResultFile()->Name();
    vxtest::WriteFile(result, "a\nmy edit\nc\n");
    m->Select(status, &e);
    std::string shown = Formatted(e);
    EXPECT_NE(shown.find("rename: " + dir.Sub("f.c") + ": "), std::string::npos) << shown;
    // Destroying the merge removes its temporary files, so the checks on what survives have to
    // come after this. With MergeEdit the result must outlive the object, with MergeMerged it must
    // go with it.
    m.reset();
    EXPECT_EQ(vxtest::ReadFile(dir.Sub("f.c/inside")), "kept\n");
    if (status == MergeEdit) {
      EXPECT_NE(shown.find("Your edited merge is kept in " + result + "."), std::string::npos) << shown;
      EXPECT_EQ(vxtest::ReadFile(result), "a\nmy edit\nc\n");
    } else {
      // The merge as the server sent it can be made again.
      EXPECT_FALSE(vxtest::FileExists(result));
    }
  }
}

// Theirs or the result is renamed over your file. Were its data not yet on disk, a crash just
// after the rename could leave your file empty or cut short, with the old content already gone.
TEST(ClientMergeObjects, FilesThatMayReplaceYoursAreSynced) {
  RecordingUser ui;
  for (int type : {MergeTwoWay, MergeThreeWay, MergeThreeWayNoBase}) {
    SCOPED_TRACE(type);
    std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, TypeText, static_cast<MergeType>(type)));
    EXPECT_TRUE(m->GetTheirFile()->GetType() & TypeSync);
    // A variant may have no result or no base file, in which case the getter returns null and
    // there is nothing to check.
    if (m->GetResultFile()) {
      EXPECT_TRUE(m->GetResultFile()->GetType() & TypeSync);
    }
    // Yours is only ever replaced, and the base only looked at.
    EXPECT_FALSE(m->GetYourFile()->GetType() & TypeSync);
    if (m->GetBaseFile()) {
      EXPECT_FALSE(m->GetBaseFile()->GetType() & TypeSync);
    }
  }
}

TEST(ClientMergeObjects, TypeWithoutAFileClassFailsTheOpen) {
  for (int type : {MergeTwoWay, MergeThreeWay}) {
    SCOPED_TRACE(type);
    vxtest::TempDir dir;
    NoFilesUser ui;
    std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, TypeText, static_cast<MergeType>(type)));
    Error e;
    StrBuf p;
    p.Set(dir.Sub("f.c").c_str());
    m->Open(&p, &e, nullptr);
    // The error names your path and carries the system's text for ENOTSUP, so the user sees which
    // file could not be handled.
    EXPECT_EQ(Formatted(e), "open: " + dir.Sub("f.c") + ": " + std::strerror(ENOTSUP));
    // Close has to cope with an Open that failed halfway, where no file objects exist, and must
    // not create anything.
    m->Close(&e);
    EXPECT_EQ(Entries(dir.path()), Log{});
  }
}

std::string Data(const std::string &name) { return vxtest::SourceDir() + "/tests/data/clientmerge/" + name; }

// Runs the real command server as a child process against a local test server that plays a
// scenario file. Start must come before RunSkill, which needs the server's address, and Stop comes
// before the transcript is read. The user's side is checked in the program's output, the server's
// side in the transcript.
class MergeThroughCommandServer : public testing::Test {
 protected:
  void SetUp() override {
    // Both programs are needed, and a build without them skips these tests instead of failing
    // them.
    skill = vxtest::BuiltProgram("vxskillserver");
    if (skill.empty() || vxtest::BuiltProgram("vxtestd").empty()) GTEST_SKIP() << "servers not built";
  }
  // A fresh server playing the scenario file, and your file as it was.
  bool Start(const std::string &scenario) {
    vxtest::WriteFile(yours, "a\nY\nc\n");
    testd.reset(new TestdProcess);
    return testd->Start(vxtest::ReadFile(Data(scenario)));
  }
  // The settings of the command server; of the tools only those in
  // `tools` are set.
  std::map<std::string, std::string> Env(const std::map<std::string, std::string> &tools = {}) {
    // insert does not replace a key that is already there, so `tools` can add settings but cannot
    // change the port, client, user or PWD fixed here.
    std::map<std::string, std::string> env{
        {"VXPORT", testd->address()}, {"VXCLIENT", "ws"}, {"VXUSER", "jo"}, {"PWD", ws.path()}};
    env.insert(tools.begin(), tools.end());
    return env;
  }
  std::vector<std::string> Unset(const std::map<std::string, std::string> &tools = {}) {
    std::vector<std::string> names;
    // Clears what the developer's own environment may hold, so that a personal editor, diff or
    // merge program is not started by a test. A name given in `tools` is left out of the list, or
    // it would be cleared again after being set.
    for (const char *v : {"VXCONFIG", "VXPASSWD", "VXCHARSET", "VXLANGUAGE", "VXEDITOR", "EDITOR", "VXDIFF",
                          "DIFF", "VXPAGER", "PAGER", "VXMERGE", "MERGE"})
      if (!tools.count(v)) names.push_back(v);
    return names;
  }
  // The command line, then `answers`, on the command server's input.
  vxtest::RunResult RunSkill(const std::string &line, const std::string &answers,
                             const std::map<std::string, std::string> &tools = {}) {
    vxtest::RunOptions opts;
    // Command and answers share one input: the first line is the command and the prompts read what
    // follows. When the answers are used up the program meets the end of input, which also ends
    // it.
    opts.input = line + "\n" + answers;
    opts.env = Env(tools);
    opts.unsetEnv = Unset(tools);
    opts.cwd = ws.path();
    opts.timeoutSeconds = 60;
    return vxtest::Run({skill}, opts);
  }

  std::string skill;
  vxtest::TempDir ws;
  std::string yours = ws.Sub("f.c");
  std::unique_ptr<TestdProcess> testd;
};

TEST_F(MergeThroughCommandServer, AnswersAtThePrompt) {
  struct Case {
    const char *name;
    const char *answers;
    std::map<std::string, std::string> tools;
    const char *reply;  // a line of the transcript of what the client sent
    std::string after;
    std::vector<std::string> shown;  // in the command server's output, in order
  } cases[] = {
      {"editor resolves to theirs",
       "e\n\ny\n",
       {{"VXEDITOR", Data("take_theirs.sh")}},
       "  mergeHow=\"theirs\"",
       "a\nT\nc\n",
       {"Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting",
        "[e]: ", "[at]: ", "This overrides your changes: confirm accept (y/n)? "}},
      // Both changed lines, one after the other, are what the merge holds
      // without its markers.
      {"merge program",
       "m\n\n",
       {{"VXMERGE", Data("merge_both.sh")}},
       "  mergeHow=\"merged\"",
       "a\nT\nY\nc\n",
       {"[e]: ", "[am]: "}},
      {"no merge program",
       "m\ns\n",
       {},
       "< dm-Unresolved",
       "a\nY\nc\n",
       {"No merge program specified with $VXMERGE or $MERGE.", "[e]: "}},
      // Yours against the result, base against theirs, yours and the result.
      {"built-in diff",
       "d\ndt\ndy\ndm\ns\n",
       {},
       "< dm-Unresolved",
       "a\nY\nc\n",
       {"[e]: 1a2,6\n> >>>> ORIGINAL f.c#1\n> b\n> ==== THEIRS f.c#2\n", "[e]: 2c2\n< b\n---\n> T\n",
        "[e]: 2c2\n< b\n---\n> Y\n", "[e]: 1a2\n> >>>> ORIGINAL f.c#1\n2a4,8\n", "[e]: "}},
      {"markers confirmed",
       "ae\ny\n",
       {},
       "  mergeHow=\"edit\"",
       "a\n>>>> ORIGINAL f.c#1\nb\n==== THEIRS f.c#2\nT\n==== YOURS f.c\nY\n<<<<\nc\n",
       {"There are still change markers: confirm accept (y/n)? "}},
      {"help, a bad answer, end of input",
       "?\nzz\n",
       {},
       "< dm-Unresolved",
       "a\nY\nc\n",
       {"Three-way merge options:", "The autoselected 'accept' option is shown in []'s on the prompt.",
        "Unknown flag.  Try ? for help.", "EOF reading terminal."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start("resolve.vxs"));
    vxtest::RunResult r = RunSkill("resolve " + yours, c.answers, c.tools);
    EXPECT_FALSE(r.signaled) << r.out << r.err;
    // The search goes on from the end of the last match, so the texts must appear in the given
    // order and two equal prompts need two places. A text that is missing leaves the position as
    // it was, and the rest are still looked for.
    size_t at = 0;
    for (const std::string &text : c.shown) {
      size_t found = r.out.find(text, at);
      EXPECT_NE(found, std::string::npos) << text << "\n" << r.out << r.err;
      if (found != std::string::npos) at = found + text.size();
    }
    // Stopping first lets the server finish, so the transcript is complete when it is searched.
    EXPECT_EQ(testd->Stop(), 0) << testd->stderrText();
    EXPECT_NE(testd->transcript().find(c.reply), std::string::npos) << testd->transcript();
    EXPECT_EQ(vxtest::ReadFile(yours), c.after);
    EXPECT_EQ(Entries(ws.path()), (Log{"f.c"}));
  }
}

TEST_F(MergeThroughCommandServer, IdenticalBinaryFilesResolveToTheirs) {
  ASSERT_TRUE(Start("resolve.vxs"));
  // Must follow Start, which writes the text version. The length is passed because the data begins
  // with a zero byte: without it the string would end at once and be empty, instead of the six
  // bytes 0, 1 and "same".
  vxtest::WriteFile(yours, std::string("\0\1same", 6));
  vxtest::RunResult r = RunSkill("binary " + yours, "");
  EXPECT_NE(r.out.find("... files identical ..."), std::string::npos) << r.out << r.err;
  EXPECT_EQ(testd->Stop(), 0) << testd->stderrText();
  EXPECT_NE(testd->transcript().find("< dm-Resolved\n"), std::string::npos) << testd->transcript();
  EXPECT_NE(testd->transcript().find("  mergeHow=\"theirs\""), std::string::npos) << testd->transcript();
  EXPECT_EQ(Entries(ws.path()), (Log{"f.c"}));
}

TEST_F(MergeThroughCommandServer, DroppedConnectionKeepsYourFileAndNoTemporaryFile) {
  ASSERT_TRUE(Start("drop.vxs"));
  // No answers are given, so your file could change only if the merge were settled without the
  // user when the connection goes.
  vxtest::RunResult r = RunSkill("resolve " + yours, "");
  EXPECT_FALSE(r.signaled) << r.out << r.err;
  EXPECT_EQ(vxtest::ReadFile(yours), "a\nY\nc\n");
  EXPECT_EQ(Entries(ws.path()), (Log{"f.c"}));
}

TEST_F(MergeThroughCommandServer, SignalWhilePromptingKeepsYourFileAndNoTemporaryFile) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    ASSERT_TRUE(Start("resolve.vxs"));
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    // Taken before the fork, so that a child has everything at hand and just applies it.
    std::map<std::string, std::string> env = Env();
    std::vector<std::string> unset = Unset();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // The child must not keep the writing end of its own input open, or it could not see the end
      // of input once the test closes its copy.
      close(in[1]);
      close(out[0]);
      for (const auto &v : env) setenv(v.first.c_str(), v.second.c_str(), 1);
      for (const std::string &v : unset) unsetenv(v.c_str());
      if (chdir(ws.path().c_str()) != 0) _exit(126);
      execl(skill.c_str(), skill.c_str(), static_cast<char *>(nullptr));
      // _exit leaves without running the test program's exit handlers or flushing its copied
      // buffers, which a plain exit in the child would do a second time. 127 and 126 follow the
      // shell's habit for a program that cannot be run.
      _exit(127);
    }
    close(in[0]);
    // With the test's copy of the writing end closed, read returns 0 when the child exits, and the
    // loop below ends instead of blocking.
    close(out[1]);
    std::string line = "resolve " + yours + "\n";
    ASSERT_EQ(write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));

    // Read the output until the merge prompt is shown; the merge's files
    // are all there then.
    std::string shown;
    char buf[512];
    ssize_t n;
    // The prompt may arrive split over several reads, so the search covers all the text so far. If
    // the program ends early the loop stops too, and the check after it prints what was shown.
    while (shown.find("Help(?) [e]: ") == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0)
      shown.append(buf, n);
    EXPECT_NE(shown.find("Help(?) [e]: "), std::string::npos) << shown;
    // Your file and the three the merge made beside it: base, theirs and result. This shows that
    // there was something to clean up when the signal comes.
    EXPECT_EQ(Entries(ws.path()).size(), 4u);
    kill(pid, sig);
    int status = 0;
    // Waits until the program is gone, since it removes the files on its way out and a look at the
    // folder before that could still find them.
    waitpid(pid, &status, 0);
    // The input stays open until the program has ended. Closed earlier, it would give the prompt
    // an end of input, and the merge could be declined in the ordinary way instead of being cut
    // off by the signal.
    close(in[1]);
    close(out[0]);

    EXPECT_EQ(vxtest::ReadFile(yours), "a\nY\nc\n");
    EXPECT_EQ(Entries(ws.path()), (Log{"f.c"}));
  }
}

}  // namespace
