// The depot's commands for a design team's day, end to end through
// vxskillserver: flags and help, history at any revision, labels, moves,
// exclusive binary types, passwords and the smaller flags.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "depotfixture.h"
#include "skillrun.h"
#include "testenv.h"

namespace {

// A library with a history: change 1 adds two cells, change 2 edits the
// schematic, change 3 (bob) edits it again.
class History : public Depot {
 protected:
  // Leaves ws1 with inv at #2 and nand at #1, ws2 with inv at #3 and nand at #1, and ws3 empty.
  // The tests below count on these revisions, and on the next change being number 4.
  void SetUp() override {
    Depot::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for here
    // before any session is run.
    if (IsSkipped()) return;
    Put("ws1", "lib/inv/sch.txt", "one\ntwo\n");
    Put("ws1", "lib/nand/sch.txt", "nand\n");
    // Both files go into one change, so nand stays at #1 while inv moves on through changes 2 and
    // 3.
    Session("ann", "ws1", {"add lib/...", "submit -d \"first cells\""});
    // The edit has a session of its own because the new text is written between opening the file
    // and submitting it.
    Session("ann", "ws1", {"edit lib/inv/sch.txt"});
    Put("ws1", "lib/inv/sch.txt", "one\nTWO\n");
    Session("ann", "ws1", {"submit -d wider"});
    // bob syncs first, so his edit starts from ann's revision #2 and his submit needs no resolve.
    Session("bob", "ws2", {"sync", "edit lib/inv/sch.txt"});
    Put("ws2", "lib/inv/sch.txt", "one\nTWO\nthree\n");
    Session("bob", "ws2", {"submit -d third"});
  }
};

// Among the lines are flags that need a value, a count of 0, a rename with a wildcard on one side
// only, and a labelsync -d that names no files. Each must end in the command's usage and
// <doneerr>, not in a guess at what was meant.
TEST_F(Depot, UnknownFlagsAndMissingValuesGetTheCommandsUsage) {
  struct Case {
    const char *line, *usage;
  } cases[] = {
      {"sync -x", "sync [-n] [-f] [file[REV]...]"},
      {"revert -x lib/a", "revert [-a] file..."},
      {"opened -x", "opened [-a] [file...]"},
      {"add -t binary", "add [-t TYPE] file..."},
      {"add -t", "add [-t TYPE] file..."},
      {"changes -m", "changes [-m N] [-s pending|submitted] [-u USER] [-c CLIENT] [file[REV]...]"},
      {"changes -m 0", "changes [-m N] [-s pending|submitted] [-u USER] [-c CLIENT] [file[REV]...]"},
      {"changes -s later", "changes [-m N] [-s pending|submitted] [-u USER] [-c CLIENT] [file[REV]...]"},
      {"print", "print [-q] file[REV]..."},
      {"diff2 a", "diff2 [-u] file[REV] file[REV]"},
      {"dirs //depot/lib", "dirs //depot/PATH/*..."},
      {"describe -u 1", "describe [-s] CHANGE..."},
      {"label", "label [-o NAME | -i | -d NAME]"},
      {"label -d", "label [-o NAME | -i | -d NAME]"},
      {"labelsync a", "labelsync [-d] [-n] -l NAME [file[REV]...]"},
      {"labelsync -d -l x", "labelsync [-d] [-n] -l NAME [file[REV]...]"},
      {"rename a", "rename FROM TO"},
      {"rename a/... b", "rename FROM TO"},
      {"reopen a", "reopen -t TYPE file..."},
      {"typemap x", "typemap [-o | -i]"},
      {"users -a", "users"},
      {"passwd now", "passwd"},
      {"help sync edit", "help [COMMAND]"},
      {"submit -d", "submit -d DESCRIPTION [file...]"},
      {"resolve -a", "resolve [-a safe|auto|force|theirs|yours] [file...]"},
  };
  // Each line gets a session of its own, so that one refusal cannot colour the next.
  for (const Case &c : cases)
    EXPECT_EQ(Session("ann", "ws1", {c.line}), std::string("Usage: ") + c.usage + "\n<doneerr>\n") << c.line;
  // Commands of one session answer in turn, each closed by its own <done> or <doneerr>, so one
  // comparison covers the good and the unknown name.
  EXPECT_EQ(
      Session("ann", "ws1", {"help sync", "help frob"}),
      "Usage: sync [-n] [-f] [file[REV]...]\n"
      "... bring the workspace to depot revisions\n"
      "... REV: #N, #head, #none, @CHANGE or @LABEL; -n: only show; -f: write files the workspace has as "
      "well\n<done>\n"
      "Unknown command 'frob'. Try 'help'.\n<doneerr>\n");
  // Each command's help tells every flag it takes.
  struct Help {
    const char *command;
    // Texts to find in the help below the usage line. The ones ending in ':' match only where the
    // flag is being explained.
    std::vector<const char *> flags;
  } helps[] = {
      {"changes", {"-m N", "-s", "-u USER", "-c CLIENT"}},
      {"client", {"-o", "-i", "-d NAME"}},
      {"label", {"-o NAME", "-i", "-d NAME"}},
      {"resolve", {"safe", "auto", "force", "theirs"}},
      {"submit", {"-d DESCRIPTION:"}},
      {"typemap", {"-o:", "-i:"}},
      {"reopen", {"-t TYPE:"}},
  };
  for (const Help &h : helps) {
    std::string out = Session("ann", "ws1", {std::string("help ") + h.command});
    // The usage line names the flags anyway, so leaving it in would let the check pass with no
    // explanation at all.
    std::string text = out.substr(out.find('\n'));  // what follows the usage line
    for (const char *flag : h.flags)
      EXPECT_TRUE(Contains(text, flag)) << h.command << " " << flag << "\n" << out;
  }
  // A file whose name starts with '-' comes after "--".
  Put("ws1", "-odd.txt", "odd\n");
  // The answer shows #0 because the depot has no revision of the file yet.
  EXPECT_EQ(Session("ann", "ws1", {"add -- -odd.txt"}), "//depot/-odd.txt#0 - open for add (text)\n<done>\n");
}

// cy's workspace has never been synced, so these answers must come from the depot and not from
// local files.
TEST_F(History, PrintFilesAndDirsAtAnyRevision) {
  // @2 picks the revision a file had as of change 2, which is #2 for inv. -q leaves out the
  // heading line. At @1 both files show #1, while files without a revision shows the newest: inv
  // #3 and nand #1.
  EXPECT_EQ(Session("cy", "ws3",
                    {"print //depot/lib/inv/sch.txt#1", "print -q //depot/lib/inv/sch.txt@2",
                     "print //depot/lib/nand/...", "files", "files //depot/lib/...@1", "dirs //depot/*",
                     "dirs //depot/lib/*"}),
            "//depot/lib/inv/sch.txt#1 - add change 1 (text)\none\ntwo\n<done>\n"
            "one\nTWO\n<done>\n"
            "//depot/lib/nand/sch.txt#1 - add change 1 (text)\nnand\n<done>\n"
            "//depot/lib/inv/sch.txt#3 - edit change 3 (text)\n"
            "//depot/lib/nand/sch.txt#1 - add change 1 (text)\n<done>\n"
            "//depot/lib/inv/sch.txt#1 - add change 1 (text)\n"
            "//depot/lib/nand/sch.txt#1 - add change 1 (text)\n<done>\n"
            "//depot/lib\n<done>\n"
            "//depot/lib/inv\n//depot/lib/nand\n<done>\n");
  // The refusals tell apart a path unknown to the depot, a label that does not exist, a known file
  // asked for at #none, and a folder with no folders in it.
  struct Case {
    const char *line, *output;
  } errors[] = {
      {"print //depot/none.txt",
       "//depot/none.txt - no such file in the depot or the workspace.\n<doneerr>\n"},
      {"print //depot/lib/...@nolabel", "Label nolabel - no such label.\n<doneerr>\n"},
      {"print //depot/lib/inv/sch.txt#none",
       "//depot/lib/inv/sch.txt#none - no such file at that revision.\n<doneerr>\n"},
      {"dirs //depot/lib/inv/*", "//depot/lib/inv/* - no such folders.\n<doneerr>\n"},
  };
  for (const Case &c : errors) EXPECT_EQ(Session("cy", "ws3", {c.line}), c.output) << c.line;
}

TEST_F(History, Diff2AndDescribeShowTheDifferences) {
  EXPECT_EQ(Session("cy", "ws3",
                    {"diff2 //depot/lib/inv/sch.txt#1 //depot/lib/inv/sch.txt#3",
                     "diff2 -u //depot/lib/inv/sch.txt#1 //depot/lib/inv/sch.txt@2",
                     "diff2 //depot/lib/nand/sch.txt //depot/lib/nand/sch.txt#1"}),
            "==== //depot/lib/inv/sch.txt#1 (text) - //depot/lib/inv/sch.txt#3 (text) ====\n"
            "2c2,3\n< two\n---\n> TWO\n> three\n<done>\n"
            "==== //depot/lib/inv/sch.txt#1 (text) - //depot/lib/inv/sch.txt#2 (text) ====\n"
            "--- //depot/lib/inv/sch.txt#1\n+++ //depot/lib/inv/sch.txt#2\n@@ -1,2 +1,2 @@\n "
            "one\n-two\n+TWO\n<done>\n"
            "==== //depot/lib/nand/sch.txt#1 (text) - //depot/lib/nand/sch.txt#1 (text) ====\n"
            "... (identical)\n<done>\n");
  // describe compares each file with the revision before it, here #2 with #1; with -s the list of
  // files is the end of the answer.
  EXPECT_EQ(Session("cy", "ws3", {"describe 2", "describe -s 3"}),
            "Change 2 by ann@ws1 on DATE\n... wider\nAffected files:\n"
            "... //depot/lib/inv/sch.txt#2 - edit\n"
            "Differences:\n==== //depot/lib/inv/sch.txt#2 (text) ====\n2c2\n< two\n---\n> TWO\n<done>\n"
            "Change 3 by bob@ws2 on DATE\n... third\nAffected files:\n"
            "... //depot/lib/inv/sch.txt#3 - edit\n<done>\n");
}

// A revision on a file sets the upper end of its list: inv at #2 gives changes 2 and 1, without 3.
// With -m 1 and @1 the limit is applied first, so the answer is 1 and not the newest change. -m1
// works without the space.
TEST_F(History, ChangesAreChosenByTheirFlags) {
  struct Case {
    const char *line, *changes;  // the change numbers shown, newest first
  } cases[] = {
      {"changes", "3 2 1"},
      {"changes -m 2", "3 2"},
      {"changes -m1", "3"},
      {"changes -u ann", "2 1"},
      {"changes -c ws2", "3"},
      {"changes -s submitted -u bob", "3"},
      {"changes //depot/lib/nand/...", "1"},
      {"changes //depot/lib/inv/sch.txt#2", "2 1"},
      {"changes -m 1 //depot/lib/inv/sch.txt@1", "1"},
      {"changes -u nobody", ""},
  };
  for (const Case &c : cases) {
    std::string out = Session("cy", "ws3", {c.line}), shown;
    // "Change " is 7 characters long, and the number runs from there to the next space. For
    // "Change 3 " at position 0 the space is at 8, so the length is 8 - 0 - 7 = 1 and "3" is
    // added.
    for (size_t at = out.find("Change "); at != std::string::npos; at = out.find("Change ", at + 1))
      shown += (shown.empty() ? "" : " ") + out.substr(at + 7, out.find(' ', at + 7) - at - 7);
    // The whole answer is printed on failure, since the numbers alone would not show what the
    // search missed.
    EXPECT_EQ(shown, c.changes) << c.line << "\n" << out;
  }
  // Opened but not submitted, these two files make up bob's pending default change.
  Session("bob", "ws2", {"edit lib/nand/sch.txt lib/inv/sch.txt"});
  // Only bob has files open, so the same question asked for ann ends in a bare <done>, which is no
  // error.
  EXPECT_EQ(Session("cy", "ws3", {"changes -s pending", "changes -s pending -u ann"}),
            "Change default on ws2 by bob@ws2 *pending* (2 files opened)\n<done>\n<done>\n");
}

// A tape-out is labelled, the library goes on, and the label brings the
// tape-out back: the revisions it held, and no file added later.
TEST_F(History, ATapeOutLabelIsSyncedBackAfterLaterChanges) {
  // ann syncs first because ws1 is still at inv #2; after that both her workspace and the newest
  // revisions are inv #3 and nand #1. The second labelsync finds the label holding just those and
  // changes nothing.
  EXPECT_EQ(Session("ann", "ws1", {"sync", "labelsync -l tapeout1", "labelsync -l tapeout1", "labels"}),
            "//depot/lib/inv/sch.txt#3 - updated as $TOP/ws1/lib/inv/sch.txt\n<done>\n"
            "Label tapeout1 created.\n"
            "//depot/lib/inv/sch.txt#3 - added\n//depot/lib/nand/sch.txt#1 - added\n<done>\n"
            "Label tapeout1 is up to date.\n<done>\n"
            "Label tapeout1 on DATE by ann 'Created by ann.'\n<done>\n");
  // Change 4 edits one labelled file, deletes the other and adds a third, so that going back to
  // the label has to undo each kind of change.
  Session("ann", "ws1", {"edit lib/inv/sch.txt", "delete lib/nand/sch.txt"});
  Put("ws1", "lib/inv/sch.txt", "after the tape-out\n");
  Put("ws1", "lib/xor/sch.txt", "xor\n");
  Session("ann", "ws1", {"add lib/xor/sch.txt", "submit -d \"after tape-out\""});
  // The first sync takes bob to change 4. The second must bring inv back from #4 to #3, restore
  // the deleted nand, and remove xor, for which the label holds no revision and which is therefore
  // shown at #none.
  EXPECT_EQ(Session("bob", "ws2", {"sync", "sync @tapeout1", "print -q lib/inv/sch.txt@tapeout1"}),
            "//depot/lib/inv/sch.txt#4 - updated as $TOP/ws2/lib/inv/sch.txt\n"
            "//depot/lib/nand/sch.txt#2 - deleted as $TOP/ws2/lib/nand/sch.txt\n"
            "//depot/lib/xor/sch.txt#1 - added as $TOP/ws2/lib/xor/sch.txt\n<done>\n"
            "//depot/lib/inv/sch.txt#3 - updated as $TOP/ws2/lib/inv/sch.txt\n"
            "//depot/lib/nand/sch.txt#1 - added as $TOP/ws2/lib/nand/sch.txt\n"
            "//depot/lib/xor/sch.txt#none - deleted as $TOP/ws2/lib/xor/sch.txt\n<done>\n"
            "one\nTWO\nthree\n<done>\n");
  // The files themselves are looked at as well, since the messages alone would not prove what was
  // written.
  EXPECT_EQ(File("ws2", "lib/inv/sch.txt"), "one\nTWO\nthree\n");
  EXPECT_EQ(File("ws2", "lib/nand/sch.txt"), "nand\n");
  EXPECT_FALSE(vxtest::FileExists(top.Sub("ws2/lib/xor/sch.txt")));
  // Only its owner changes a label.
  EXPECT_EQ(Session("bob", "ws2", {"labelsync -l tapeout1", "label -d tapeout1"}),
            "Label tapeout1 is owned by ann.\n<doneerr>\nLabel tapeout1 is owned by ann.\n<doneerr>\n");
  struct Holding {
    const char *args;
    // Whether labels is to list tapeout1 for the given file and revision.
    bool shown;
  } holding[] = {
      {"", true},
      {" //depot/lib/xor/...", false},
      {" //depot/lib/inv/sch.txt", true},
      {" //depot/lib/inv/sch.txt#3", true},
      {" //depot/lib/inv/sch.txt#4", false},
      {" //depot/lib/inv/sch.txt@tapeout1", true},
  };
  // A label is listed only if it holds the file at the revision asked for. It holds inv at #3, so
  // #4 finds nothing; @tapeout1 leads back to #3 and finds it; xor was added after the label was
  // made.
  for (const Holding &h : holding)
    EXPECT_EQ(Session("bob", "ws2", {std::string("labels") + h.args}),
              h.shown ? "Label tapeout1 on DATE by ann 'Created by ann.'\n<done>\n" : "<done>\n")
        << h.args;
  // The preview with -n and the real removal print the same line, which shows that the preview had
  // removed nothing. The label then holds inv alone, and once it is deleted its name is refused
  // like an unknown one.
  EXPECT_EQ(
      Session("ann", "ws1",
              {"labelsync -n -d -l tapeout1 lib/nand/sch.txt", "labelsync -d -l tapeout1 lib/nand/sch.txt",
               "files @tapeout1", "label -d tapeout1", "sync @tapeout1"}),
      "//depot/lib/nand/sch.txt#1 - deleted\n<done>\n"
      "//depot/lib/nand/sch.txt#1 - deleted\n<done>\n"
      "//depot/lib/inv/sch.txt#3 - edit change 3 (text)\n<done>\n"
      "Label tapeout1 deleted.\n<done>\n"
      "Label tapeout1 - no such label.\n<doneerr>\n");
}

// A new label whose files have no revision at what was asked is still
// made, and owned by its maker.
TEST_F(History, ALabelOfFilesAtNoRevisionIsMadeEmpty) {
  // With #none there is nothing to add, so no "added" line follows the creation. The label is
  // still listed, and asking for its files is an error because it holds none.
  EXPECT_EQ(Session("ann", "ws1", {"labelsync -l empty lib/nand/sch.txt#none", "labels", "files @empty"}),
            "Label empty created.\n<done>\n"
            "Label empty on DATE by ann 'Created by ann.'\n<done>\n"
            "@empty - no such file at that revision.\n<doneerr>\n");
  // Only showing makes no label.
  EXPECT_EQ(Session("bob", "ws2", {"labelsync -l empty lib/nand/sch.txt", "labelsync -n -l other", "labels"}),
            "Label empty is owned by ann.\n<doneerr>\n"
            "//depot/lib/inv/sch.txt#3 - added\n//depot/lib/nand/sch.txt#1 - added\n<done>\n"
            "Label empty on DATE by ann 'Created by ann.'\n<done>\n");
  // An existing label given no revision counts as up to date, and its owner can still delete it
  // while it is empty.
  EXPECT_EQ(Session("ann", "ws1", {"labelsync -l empty lib/nand/sch.txt#none", "label -d empty"}),
            "Label empty is up to date.\n<done>\nLabel empty deleted.\n<done>\n");
}

// In "-i label.txt label -i" the first -i stands before the command and names the file used as
// input; the second is label's own flag, which reads the form from that input.
TEST_F(Depot, ALabelIsDefinedByItsForm) {
  vxtest::WriteFile(top.Sub("ws1/label.txt"), "Label: rc1\nOwner: ann\nDescription: release candidate\n");
  // A name made only of digits could not be told from a change number after '@'.
  vxtest::WriteFile(top.Sub("ws1/bad.txt"), "Label: 123\n");
  // label -o offers a filled-in form for a name that does not exist yet. After the save the same
  // form comes back with the new description, so the saved text has replaced the default.
  EXPECT_EQ(
      Session("ann", "ws1", {"label -o rc1", "-i label.txt label -i", "label rc1", "-i bad.txt label -i"}),
      "Label: rc1\nOwner: ann\nDescription: Created by ann.\n<done>\n"
      "Label rc1 saved.\n<done>\n"
      "Label: rc1\nOwner: ann\nDescription: release candidate\n<done>\n"
      "Bad label form: it needs 'Label: NAME' (letters, digits, '.', '_', '-'; not only digits).\n"
      "<doneerr>\n");
  Put("ws2", "label.txt", "Label: rc1\nOwner: bob\nDescription: mine now\n");
  // The form names bob as the owner, but what counts is who owns the saved label.
  EXPECT_EQ(Session("bob", "ws2", {"-i label.txt label -i"}), "Label rc1 is owned by ann.\n<doneerr>\n");
  // Nor is a label made in someone else's name, or given away.
  Put("ws2", "gift.txt", "Label: gift\nOwner: ann\n");
  // ann does own rc1, but a form that names another owner is refused all the same.
  Put("ws1", "away.txt", "Label: rc1\nOwner: bob\n");
  // The list that follows proves both refusals: there is no label gift, and rc1 keeps its
  // description instead of "mine now".
  EXPECT_EQ(Session("bob", "ws2", {"-i gift.txt label -i", "labels"}),
            "Bad label form: its owner is the user who saves it (bob).\n<doneerr>\n"
            "Label rc1 on DATE by ann 'release candidate'\n<done>\n");
  // Reading the form back shows that the refused save changed neither the owner nor the
  // description.
  EXPECT_EQ(Session("ann", "ws1", {"-i away.txt label -i", "label -o rc1"}),
            "Bad label form: its owner is the user who saves it (ann).\n<doneerr>\n"
            "Label: rc1\nOwner: ann\nDescription: release candidate\n<done>\n");
}

// A cell view renamed keeps its history: the new file's log goes on with
// the old one's, and every workspace that syncs sees the move.
TEST_F(History, AMoveKeepsItsHistory) {
  // The sync matters because ws1 is still at #2, while the move is to be recorded from #3. One
  // rename opens two files: the old path for move/delete and the new one, at #0, for move/add.
  EXPECT_EQ(
      Session("ann", "ws1", {"sync", "rename lib/inv/sch.txt lib/inverter/sch.txt", "opened"}),
      "//depot/lib/inv/sch.txt#3 - updated as $TOP/ws1/lib/inv/sch.txt\n<done>\n"
      "//depot/lib/inverter/sch.txt#0 - open for move/add (text), moved from //depot/lib/inv/sch.txt#3\n"
      "<done>\n"
      "//depot/lib/inv/sch.txt#3 - move/delete (text) by ann@ws1\n"
      "//depot/lib/inverter/sch.txt#0 - move/add (text) by ann@ws1\n<done>\n");
  // The file changes place in the workspace at once, before anything is submitted, and takes its
  // contents along.
  EXPECT_FALSE(vxtest::FileExists(top.Sub("ws1/lib/inv/sch.txt")));
  EXPECT_EQ(File("ws1", "lib/inverter/sch.txt"), "one\nTWO\nthree\n");
  // Half a move does not go in.
  EXPECT_EQ(
      Session("ann", "ws1", {"submit -d half lib/inverter/..."}),
      "//depot/lib/inverter/sch.txt - moved from //depot/lib/inv/sch.txt: submit both halves of the move "
      "together.\nSubmit refused; nothing was changed.\n<doneerr>\n");
  // The log of the new path begins with its own #1, then names the source revision and goes on
  // with #3, #2 and #1 of the old path. The move/delete at #4 is left out, since it is not part of
  // what the new file came from.
  EXPECT_EQ(Session("ann", "ws1", {"submit -d \"inv is inverter\"", "filelog lib/inverter/sch.txt"}),
            "Change 4 submitted by ann@ws1:\n"
            "... //depot/lib/inv/sch.txt#4 - move/delete\n"
            "... //depot/lib/inverter/sch.txt#1 - move/add\n<done>\n"
            "//depot/lib/inverter/sch.txt\n"
            "... #1 change 4 move/add on DATE by ann@ws1 (text) 'inv is inverter'\n"
            "... ... moved from //depot/lib/inv/sch.txt#3\n"
            "//depot/lib/inv/sch.txt\n"
            "... #3 change 3 edit on DATE by bob@ws2 (text) 'third'\n"
            "... #2 change 2 edit on DATE by ann@ws1 (text) 'wider'\n"
            "... #1 change 1 add on DATE by ann@ws1 (text) 'first cells'\n<done>\n");
  // To a workspace that has the old file, the move arrives as a delete and an add.
  EXPECT_EQ(Session("bob", "ws2", {"sync"}),
            "//depot/lib/inv/sch.txt#4 - deleted as $TOP/ws2/lib/inv/sch.txt\n"
            "//depot/lib/inverter/sch.txt#1 - added as $TOP/ws2/lib/inverter/sch.txt\n<done>\n");
  // A folder moves file by file.
  EXPECT_EQ(Session("bob", "ws2", {"rename lib/... cells/...", "submit -d cells"}),
            "//depot/cells/inverter/sch.txt#0 - open for move/add (text), moved from "
            "//depot/lib/inverter/sch.txt#1\n"
            "//depot/cells/nand/sch.txt#0 - open for move/add (text), moved from //depot/lib/nand/sch.txt#1\n"
            "<done>\n"
            "Change 5 submitted by bob@ws2:\n"
            "... //depot/cells/inverter/sch.txt#1 - move/add\n"
            "... //depot/cells/nand/sch.txt#1 - move/add\n"
            "... //depot/lib/inverter/sch.txt#2 - move/delete\n"
            "... //depot/lib/nand/sch.txt#2 - move/delete\n<done>\n");
  // After the second move the log still has to cross from cells to lib/inverter, whose own first
  // revision is itself a move/add. Only the place where the two logs join is compared.
  EXPECT_TRUE(Contains(Session("cy", "ws3", {"filelog cells/inverter/sch.txt"}),
                       "... ... moved from //depot/lib/inverter/sch.txt#1\n//depot/lib/inverter/sch.txt\n"
                       "... #1 change 4 move/add"));
  // The first two renames are refused and must open nothing, or the delete after them would not
  // find the file free. The last one is refused because the file is by then opened for delete.
  EXPECT_EQ(Session("bob", "ws2",
                    {"rename cells/nand/sch.txt cells/inverter/sch.txt",
                     "rename cells/nand/sch.txt cells/nand/sch.txt", "delete cells/nand/sch.txt",
                     "rename cells/nand/sch.txt cells/x.txt"}),
            "//depot/cells/inverter/sch.txt - already in the depot or opened: not moved there.\n<doneerr>\n"
            "//depot/cells/nand/sch.txt - moved onto itself: nothing done.\n<doneerr>\n"
            "//depot/cells/nand/sch.txt#1 - open for delete\n<done>\n"
            "//depot/cells/nand/sch.txt - already opened for delete.\n<doneerr>\n");
}

// A file moved onto the path of a deleted one: the path's log shows the
// move at its revision and goes on with where it came from.
TEST_F(History, AMoveOntoADeletedFilesPathKeepsItsHistory) {
  // This makes nand #2 a delete, so the path has revisions but no file at its newest one.
  Session("ann", "ws1", {"sync", "delete lib/nand/sch.txt", "submit -d \"no nand\""});
  // The move/add opens at #2 and is submitted as #3: a path's numbering goes on and does not start
  // again. The log lists the path's own three revisions first and then those of the source, up to
  // the #3 that was moved.
  EXPECT_EQ(Session("ann", "ws1",
                    {"rename lib/inv/sch.txt lib/nand/sch.txt", "submit -d \"inv is nand\"",
                     "filelog lib/nand/sch.txt"}),
            "//depot/lib/nand/sch.txt#2 - open for move/add (text), moved from //depot/lib/inv/sch.txt#3\n"
            "<done>\n"
            "Change 5 submitted by ann@ws1:\n"
            "... //depot/lib/inv/sch.txt#4 - move/delete\n"
            "... //depot/lib/nand/sch.txt#3 - move/add\n<done>\n"
            "//depot/lib/nand/sch.txt\n"
            "... #3 change 5 move/add on DATE by ann@ws1 (text) 'inv is nand'\n"
            "... ... moved from //depot/lib/inv/sch.txt#3\n"
            "... #2 change 4 delete on DATE by ann@ws1 (text) 'no nand'\n"
            "... #1 change 1 add on DATE by ann@ws1 (text) 'first cells'\n"
            "//depot/lib/inv/sch.txt\n"
            "... #3 change 3 edit on DATE by bob@ws2 (text) 'third'\n"
            "... #2 change 2 edit on DATE by ann@ws1 (text) 'wider'\n"
            "... #1 change 1 add on DATE by ann@ws1 (text) 'first cells'\n<done>\n");
}

// bob's edit of files that ann moves and deletes meanwhile: sync keeps
// his work and says where each file went, not just to revert (which
// would write the old revision over his change).
TEST_F(History, AnEditOfAFileMovedOrDeletedMeanwhileIsKept) {
  // bob opens inv at #3 and nand at #1 before ann's change, so his later sync meets files that are
  // gone from the depot while he still has them open.
  Session("bob", "ws2", {"edit lib/inv/sch.txt lib/nand/sch.txt"});
  // These texts match no revision in the depot, so writing over them could not go unnoticed.
  Put("ws2", "lib/inv/sch.txt", "bob's inv\n");
  Put("ws2", "lib/nand/sch.txt", "bob's nand\n");
  Session(
      "ann", "ws1",
      {"sync", "rename lib/inv/sch.txt lib/inverter/sch.txt", "delete lib/nand/sch.txt", "submit -d tidy"});
  // Preview and sync must answer alike. The added inverter file shows up both times, so the
  // preview did not bring it; the two warnings return because bob still has both files open. The
  // answer ends in <doneerr> although one file was brought.
  EXPECT_EQ(
      Session("bob", "ws2", {"sync -n lib/...", "sync lib/..."}),
      "//depot/lib/inv/sch.txt - opened for edit but moved to //depot/lib/inverter/sch.txt at #4: carry "
      "your change over to //depot/lib/inverter/sch.txt, then revert this file.\n"
      "//depot/lib/inverter/sch.txt#1 - added as $TOP/ws2/lib/inverter/sch.txt\n"
      "//depot/lib/nand/sch.txt - opened for edit but deleted at #2: your file is kept as it is (revert "
      "writes #1 over it).\n<doneerr>\n"
      "//depot/lib/inv/sch.txt - opened for edit but moved to //depot/lib/inverter/sch.txt at #4: carry "
      "your change over to //depot/lib/inverter/sch.txt, then revert this file.\n"
      "//depot/lib/inverter/sch.txt#1 - added as $TOP/ws2/lib/inverter/sch.txt\n"
      "//depot/lib/nand/sch.txt - opened for edit but deleted at #2: your file is kept as it is (revert "
      "writes #1 over it).\n<doneerr>\n");
  // This runs after the real sync, not just the preview.
  EXPECT_EQ(File("ws2", "lib/inv/sch.txt"), "bob's inv\n");
  EXPECT_EQ(File("ws2", "lib/nand/sch.txt"), "bob's nand\n");
}

// The layout is binary and exclusive by the default typemap: a second
// designer cannot open it while the first has it.
TEST_F(Depot, AnExclusiveLayoutIsOpenedByOneDesignerAtATime) {
  // The length is given because the bytes hold a NUL, at which a plain C string would end: "OA",
  // the two escapes and "layout" make 2 + 2 + 6 = 10.
  Put("ws1", "lib/inv/layout.oa", std::string("OA\0\1layout", 10));
  Put("ws1", "lib/inv/sch.txt", "sch\n");
  // No type is given, so the two answers show what each name gets on its own: binary+l for
  // layout.oa and plain text for sch.txt.
  EXPECT_EQ(Session("ann", "ws1", {"add lib/...", "submit -d cells"}),
            "//depot/lib/inv/layout.oa#0 - open for add (binary+l)\n"
            "//depot/lib/inv/sch.txt#0 - open for add (text)\n<done>\n"
            "Change 1 submitted by ann@ws1:\n"
            "... //depot/lib/inv/layout.oa#1 - add\n... //depot/lib/inv/sch.txt#1 - add\n<done>\n");
  // bob needs both files in his workspace before he can try to open them.
  Session("bob", "ws2", {"sync"});
  EXPECT_EQ(Session("ann", "ws1", {"edit lib/inv/layout.oa"}),
            "//depot/lib/inv/layout.oa#1 - open for edit (binary+l)\n<done>\n");
  // The refusal is for the one file; the text file beside it opens for bob as usual.
  EXPECT_EQ(Session("bob", "ws2", {"edit lib/inv/layout.oa", "edit lib/inv/sch.txt"}),
            "//depot/lib/inv/layout.oa - exclusive (binary+l) and opened by ann@ws1: not opened.\n<doneerr>\n"
            "//depot/lib/inv/sch.txt#1 - open for edit (text)\n<done>\n");
  // A refused edit must leave the file read-only, or bob could change a layout that he does not
  // have open.
  EXPECT_EQ(Mode("ws2", "lib/inv/layout.oa"), 0444u);
  // Nor by asking for a type without +l, nor by moving it.
  struct Case {
    const char *line, *out;
  } cases[] = {
      {"edit -t binary lib/inv/layout.oa",
       "//depot/lib/inv/layout.oa - exclusive (binary+l) and opened by ann@ws1: not opened.\n<doneerr>\n"},
      {"edit -t text lib/inv/layout.oa",
       "//depot/lib/inv/layout.oa - exclusive (binary+l) and opened by ann@ws1: not opened.\n<doneerr>\n"},
      {"rename lib/inv/layout.oa lib/inv/lay2.oa",
       "//depot/lib/inv/layout.oa - exclusive (binary+l) and opened by ann@ws1: not moved.\n<doneerr>\n"},
  };
  // opened runs in the same session straight after each refusal. It must show sch.txt alone, which
  // proves that the layout was not opened under another type or by the move.
  for (const Case &c : cases)
    EXPECT_EQ(Session("bob", "ws2", {c.line, "opened"}),
              c.out + std::string("//depot/lib/inv/sch.txt#1 - edit (text) by bob@ws2\n<done>\n"))
        << c.line;
  // The refused rename and edits have left the layout's bytes where they were.
  EXPECT_EQ(File("ws2", "lib/inv/layout.oa"), std::string("OA\0\1layout", 10));
  // Made exclusive while another has it open: refused too.
  EXPECT_EQ(Session("ann", "ws1", {"edit lib/inv/sch.txt", "reopen -t +l lib/inv/sch.txt"}),
            "//depot/lib/inv/sch.txt#1 - open for edit (text)\n"
            "//depot/lib/inv/sch.txt - also opened by bob@ws2\n<done>\n"
            "//depot/lib/inv/sch.txt - exclusive (text+l) and opened by bob@ws2: not opened.\n<doneerr>\n");
  // One byte differs from the first version, which is enough to tell the two revisions apart.
  Put("ws1", "lib/inv/layout.oa", std::string("OA\0\2layout", 10));
  // The layout is named because ann has sch.txt open too, and that file is to stay open. The
  // submit ends her hold on the layout.
  Session("ann", "ws1", {"submit -d wider lib/inv/layout.oa"});
  // With ann's hold gone, bob fetches #2 and can then open it himself.
  EXPECT_EQ(Session("bob", "ws2", {"sync lib/inv/layout.oa", "edit lib/inv/layout.oa"}),
            "//depot/lib/inv/layout.oa#2 - updated as $TOP/ws2/lib/inv/layout.oa\n<done>\n"
            "//depot/lib/inv/layout.oa#2 - open for edit (binary+l)\n<done>\n");
  EXPECT_EQ(File("ws2", "lib/inv/layout.oa"), std::string("OA\0\2layout", 10));
  // The path without a revision stands for #2. For binary files the answer says only that they
  // differ and prints no lines.
  EXPECT_EQ(Session("bob", "ws2", {"diff2 lib/inv/layout.oa#1 lib/inv/layout.oa"}),
            "==== //depot/lib/inv/layout.oa#1 (binary+l) - //depot/lib/inv/layout.oa#2 (binary+l) ====\n"
            "... (binary files differ)\n<done>\n");
}

// Two designers open an exclusive layout at the same moment, a few times
// over: one gets it, the other is told who has it.
TEST_F(Depot, ConcurrentEditsOfAnExclusiveFileOpenItForOne) {
  // The 8 bytes begin with a NUL, so the length has to be given here too: 2 escapes and the 6
  // letters of "stream".
  Put("ws1", "top.gds", std::string("\0\1stream", 8));
  Session("ann", "ws1", {"add top.gds", "submit -d stream"});
  Session("bob", "ws2", {"sync"});
  // A single round could pass by luck of timing; eight give the two requests more chances to
  // overlap.
  for (int round = 0; round < 8; ++round) {
    // Each thread writes to its own string, so the two share no data in the test.
    std::string outAnn, outBob;
    std::thread t([&] { outAnn = Session("ann", "ws1", {"edit top.gds"}); });
    outBob = Session("bob", "ws2", {"edit top.gds"});
    // outAnn may be read only after the join; before it the other thread may still be writing.
    t.join();
    // Neither "both won" nor "nobody won" can pass. If both opened the file, annWon is true and
    // bob's answer fails the second check; if neither did, annWon is false and bob's answer fails
    // the first.
    bool annWon = Contains(outAnn, "open for edit");
    EXPECT_EQ(annWon ? outAnn : outBob, "//depot/top.gds#1 - open for edit (binary+l)\n<done>\n");
    // The loser must be told the winner's name and workspace, not merely be refused.
    EXPECT_EQ(annWon ? outBob : outAnn, "//depot/top.gds - exclusive (binary+l) and opened by " +
                                            std::string(annWon ? "ann@ws1" : "bob@ws2") +
                                            ": not opened.\n<doneerr>\n");
    // The winner gives the file back, or the next round would start with it already taken.
    Session(annWon ? "ann" : "bob", annWon ? "ws1" : "ws2", {"revert top.gds"});
  }
}

// cy's workspace is empty, so a rename of a file that does exist in the depot is refused with the
// advice to sync first. The revision cases cover a negative number, an unknown word and trailing
// letters, as in #2x, which must not be read as #2.
TEST_F(History, TheNewCommandsRefuseBadArgumentsClearly) {
  struct Case {
    const char *line, *output;
  } cases[] = {
      {"diff2 //depot/lib/... //depot/lib/nand/sch.txt",
       "//depot/lib/... - names more than one file.\n<doneerr>\n"},
      {"diff2 //depot/none //depot/lib/nand/sch.txt",
       "//depot/none - no such file in the depot or the workspace.\n<doneerr>\n"},
      {"rename //depot/lib/inv/sch.txt //depot/lib/x.txt",
       "//depot/lib/inv/sch.txt - not in the workspace: sync it first.\n<doneerr>\n"},
      {"rename lib/none.txt lib/x.txt",
       "lib/none.txt - no such file in the depot or the workspace.\n<doneerr>\n"},
      // A folder's new name is one folder, not every file below one.
      {"rename lib/... .../...",
       "... - not a file name the depot can hold (a part '...' means every file below).\n<doneerr>\n"},
      {"rename lib/... lib/inv/.../...",
       "lib/inv/... - not a file name the depot can hold (a part '...' means every file "
       "below).\n<doneerr>\n"},
      {"label -o 123",
       "Label 123 - not a label name (letters, digits, '.', '_', '-'; not only digits).\n<doneerr>\n"},
      {"labelsync -l -x",
       "Label -x - not a label name (letters, digits, '.', '_', '-'; not only digits).\n<doneerr>\n"},
      {"label -d nolabel", "Label nolabel - no such label.\n<doneerr>\n"},
      {"sync @nolabel", "Label nolabel - no such label.\n<doneerr>\n"},
      {"changes //depot/lib/...@nolabel", "Label nolabel - no such label.\n<doneerr>\n"},
      {"reopen -t binary //depot/lib/inv/sch.txt",
       "//depot/lib/inv/sch.txt - not opened in this client.\n<doneerr>\n"},
      {"edit -t +q //depot/lib/inv/sch.txt",
       "+q - not a file type (text, binary, xtext or xbinary, +x, +l).\n<doneerr>\n"},
      {"describe -s x", "Change x - no such change.\n<doneerr>\n"},
      {"files //depot/lib/...#none", "//depot/lib/...#none - no such file at that revision.\n<doneerr>\n"},
      {"print lib/inv/sch.txt#-1",
       "lib/inv/sch.txt#-1 - not a revision (#N, #head, #none, @CHANGE or @LABEL).\n<doneerr>\n"},
      {"sync lib/inv/sch.txt@-1",
       "lib/inv/sch.txt@-1 - not a revision (#N, #head, #none, @CHANGE or @LABEL).\n<doneerr>\n"},
      {"labels lib/inv/sch.txt#tip",
       "lib/inv/sch.txt#tip - not a revision (#N, #head, #none, @CHANGE or @LABEL).\n<doneerr>\n"},
      {"diff2 lib/inv/sch.txt#1 lib/inv/sch.txt#2x",
       "lib/inv/sch.txt#2x - not a revision (#N, #head, #none, @CHANGE or @LABEL).\n<doneerr>\n"},
  };
  // The whole answer is compared, so a refusal must name the argument at fault as it was typed and
  // do nothing else.
  for (const Case &c : cases) EXPECT_EQ(Session("cy", "ws3", {c.line}), c.output) << c.line;
  // After all the refusals no file is open and no label exists, not even one from the refused
  // label and labelsync lines.
  EXPECT_EQ(Session("cy", "ws3", {"opened", "labels"}), "No files opened.\n<done>\n<done>\n");
}

// A folder given to the commands on opened files takes those of its files
// that are opened; the rest are no fault. A folder with none is told
// once, and a file named alone that is not opened is told as before.
TEST_F(History, AFoldersOpenedFilesAreTakenAndTheRestLeftQuietly) {
  // The cases build on each other and must run in this order: the file is locked, unlocked, given
  // a new type and reverted last. The two nand cases come before that, while inv is still open.
  struct Case {
    const char *line, *output;
  } cases[] = {
      {"lock lib/...", "//depot/lib/inv/sch.txt#3 - locked\n<done>\n"},
      {"unlock lib/...", "//depot/lib/inv/sch.txt#3 - unlocked\n<done>\n"},
      {"reopen -t +x lib/...", "//depot/lib/inv/sch.txt#3 - reopened (xtext)\n<done>\n"},
      {"revert lib/nand/...", "lib/nand/... - no file below it is opened in this client.\n<doneerr>\n"},
      {"revert lib/nand/sch.txt", "//depot/lib/nand/sch.txt - not opened in this client.\n<doneerr>\n"},
      {"revert lib/...", "//depot/lib/inv/sch.txt#3 - reverted\n<done>\n"},
  };
  // Only inv is opened; nand lies under the same lib/... and is the file to be passed over
  // quietly.
  Session("bob", "ws2", {"edit lib/inv/sch.txt"});
  for (const Case &c : cases) EXPECT_EQ(Session("bob", "ws2", {c.line}), c.output) << c.line;
  // The last case has reverted the one open file, and the refused ones have opened nothing.
  EXPECT_EQ(Session("bob", "ws2", {"opened"}), "No files opened.\n<done>\n");
}

TEST_F(Depot, TypesComeFromTheFlagsTheTypemapOrTheClient) {
  // In "//depot/....sch" the first three dots stand for everything below and the fourth belongs to
  // the ending .sch. The second entry covers raw/, where b.txt would otherwise be plain text.
  vxtest::WriteFile(top.Sub("ws1/map.txt"), "TypeMap:\n\ttext+l //depot/....sch\n\tbinary //depot/raw/...\n");
  vxtest::WriteFile(top.Sub("ws1/badmap.txt"), "TypeMap:\n\tbinary+q //depot/...\n");
  EXPECT_EQ(Session("ann", "ws1", {"-i map.txt typemap -i", "typemap", "-i badmap.txt typemap -i"}),
            "Typemap saved.\n<done>\nTypeMap:\n\ttext+l //depot/....sch\n\tbinary //depot/raw/...\n<done>\n"
            "Bad typemap form: line 2: 'binary+q //depot/...' is not 'TYPE //depot/PATTERN'.\n<doneerr>\n");
  // The files have the same contents, so any difference in type comes from the name, the typemap
  // or the flag.
  for (const char *f : {"a.sch", "raw/b.txt", "c.txt", "d.txt", "e.oa"}) Put("ws1", f, "x\n");
  // The a.sch and raw/b.txt answers show that the first map is still in force after the bad one
  // was refused. It has replaced the default one: e.oa is no longer binary+l, and +x on its own
  // makes it xtext. On d.txt the same +x leaves xbinary as it is. The refused type leaves c.txt
  // open, so reopen can still change it.
  EXPECT_EQ(
      Session("ann", "ws1",
              {"add a.sch raw/b.txt c.txt", "add -t xbinary d.txt", "add -t +x e.oa", "add -t weird c.txt",
               "reopen -t binary+l c.txt", "submit -d types", "edit -t +x d.txt"}),
      "//depot/a.sch#0 - open for add (text+l)\n"
      "//depot/raw/b.txt#0 - open for add (binary)\n"
      "//depot/c.txt#0 - open for add (text)\n<done>\n"
      "//depot/d.txt#0 - open for add (xbinary)\n<done>\n"
      "//depot/e.oa#0 - open for add (xtext)\n<done>\n"
      "weird - not a file type (text, binary, xtext or xbinary, +x, +l).\n<doneerr>\n"
      "//depot/c.txt#0 - reopened (binary+l)\n<done>\n"
      "Change 1 submitted by ann@ws1:\n"
      "... //depot/a.sch#1 - add\n... //depot/c.txt#1 - add\n... //depot/d.txt#1 - add\n"
      "... //depot/e.oa#1 - add\n... //depot/raw/b.txt#1 - add\n<done>\n"
      "//depot/d.txt#1 - open for edit (xbinary)\n<done>\n");
  // The type set by reopen before the submit is the one the depot has kept for c.txt.
  EXPECT_EQ(
      Session("bob", "ws2", {"sync e.oa", "files //depot/c.txt"}),
      "//depot/e.oa#1 - added as $TOP/ws2/e.oa\n<done>\n//depot/c.txt#1 - add change 1 (binary+l)\n<done>\n");
  // xtext arrives executable, and still read-only because the file is not open.
  EXPECT_EQ(Mode("ws2", "e.oa"), 0555u);
}

TEST_F(Depot, APasswordTypoChangesNothingAndTheAdministratorResetsIt) {
  // The entries starting with "= " answer the prompts. The first passwd asks for no old password
  // because there is none. The second is given "second" and then the typo "secnod", so nothing
  // changes, and the login with "first" proves it. The last one stops at the wrong old password
  // without asking for a new one.
  EXPECT_EQ(Session("ann", "ws1",
                    {"passwd", "= first", "= first", "passwd", "= first", "= second", "= secnod", "logout",
                     "login", "= first", "passwd", "= wrong"}),
            "Enter new password: Re-enter new password: Password set for user ann.\n<done>\n"
            "Enter old password: Enter new password: Re-enter new password: "
            "The two passwords differ; the password is unchanged.\n<doneerr>\n"
            "User ann logged out.\n<done>\n"
            "Enter password: User ann logged in.\n<done>\n"
            "Enter old password: Password invalid.\n<doneerr>\n");
  // This time the two entries agree and the change is made; opened then still answers, so the
  // client is not shut out by its own change.
  EXPECT_EQ(Session("ann", "ws1", {"passwd", "= first", "= second", "= second", "opened"}),
            "Enter old password: Enter new password: Re-enter new password: Password changed for user ann.\n"
            "<done>\nNo files opened.\n<done>\n");
  // Forgotten: the administrator sets a new one, typed twice, and every
  // login of the user ends.
  // A typo in the name or the password, or an input that ends, changes
  // nothing.
  struct Reset {
    // The input is what the administrator types, one password to a line, so a single line means
    // that it ended too early.
    const char *user, *input;
    int status;
    const char *err;
  } resets[] = {
      {"ann", "temp1\ntemp2\n", 1, "vxtestd: the two passwords differ; ann's password is unchanged\n"},
      {"ann", "temp1\n", 1,
       "vxtestd: standard input ended before the password was typed twice; ann's password is unchanged\n"},
      {"anne", "temp1\ntemp1\n", 1,
       "vxtestd: no user anne in this depot (a user with a password, a workspace or a change)\n"},
      {"ann", "temp1\ntemp1\n", 0, ""},
  };
  // The order matters: the three refused attempts come first and must leave "second" in place, and
  // only the last one sets "temp1".
  for (const Reset &r : resets) {
    vxtest::RunOptions o;
    o.input = r.input;
    // The reset is a separate run of the program on the depot's root directory and not a command
    // sent by a client.
    vxtest::RunResult run =
        vxtest::Run({vxtest::BuiltProgram("vxtestd"), "-r", root(), "--reset-password", r.user}, o);
    EXPECT_EQ(run.status, r.status) << run.err;
    EXPECT_EQ(run.err, r.err) << r.user << " " << r.input;
  }
  // Neither the refused reset for anne nor this session under her name has made a user of her.
  EXPECT_EQ(Session("anne", "ws9", {"users"}), "User ann (password set)\n<done>\n");
  // The old password no longer works and the new one does, so the successful reset took effect.
  EXPECT_EQ(Session("ann", "ws1", {"login", "= second", "login", "= temp1", "users"}),
            "Enter password: Password invalid.\n<doneerr>\n"
            "Enter password: User ann logged in.\n<done>\n"
            "User ann (password set)\n<done>\n");
  vxtest::RunResult bad = vxtest::Run({vxtest::BuiltProgram("vxtestd"), "--reset-password", "ann"});
  // Wrong use of the flags ends with status 2, while a reset that was refused ends with 1.
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "vxtestd: --reset-password goes with -r only\nTry 'vxtestd --help'.\n");
}

// A depot that requires a login of everyone still lets a new user set a
// first password with passwd, which logs that client in.
TEST_F(Depot, PasswdSetsAFirstPasswordWhereLoginsAreRequired) {
  // The server started by the fixture has to stop before one with the stricter flag takes its
  // place.
  server->Stop();
  ASSERT_TRUE(Start({"-A"}));
  // opened works straight after passwd with no login between them, so setting the password was
  // enough to be let in.
  EXPECT_EQ(Session("cy", "ws3", {"passwd", "= pw", "= pw", "opened"}),
            "Enter new password: Re-enter new password: Password set for user cy.\n<done>\n"
            "No files opened.\n<done>\n");
  // A new session that sends no password is refused, so the requirement is in force and the first
  // session got through only by its passwd.
  EXPECT_EQ(Session("cy", "ws3", {"opened"}),
            "Your login has expired or you are not logged in: run login first.\n<doneerr>\n");
}

TEST_F(History, RevertUnchangedSyncPreviewAndForce) {
  // Both files are opened but only nand is changed, so revert -a has one file to give back and one
  // to keep.
  Session("bob", "ws2", {"edit lib/inv/sch.txt lib/nand/sch.txt"});
  Put("ws2", "lib/nand/sch.txt", "changed\n");
  // The second revert -a finds only the changed file open. It says so and ends in <done>, since
  // having nothing to do is no error.
  EXPECT_EQ(Session("bob", "ws2", {"revert -a", "opened", "revert -a"}),
            "//depot/lib/inv/sch.txt#3 - reverted\n<done>\n"
            "//depot/lib/nand/sch.txt#1 - edit (text) by bob@ws2\n<done>\n"
            "No unchanged files to revert.\n<done>\n");
  // ws1 still has inv at #2 from the fixture. The preview names #3, and have then shows #2, so
  // nothing was recorded. The preview of #none must likewise leave nand where it is.
  EXPECT_EQ(
      Session("ann", "ws1", {"sync -n", "have lib/inv/sch.txt", "sync -n //depot/lib/nand/sch.txt#none"}),
      "//depot/lib/inv/sch.txt#3 - updated as $TOP/ws1/lib/inv/sch.txt\n<done>\n"
      "//depot/lib/inv/sch.txt#2 - $TOP/ws1/lib/inv/sch.txt\n<done>\n"
      "//depot/lib/nand/sch.txt#none - deleted as $TOP/ws1/lib/nand/sch.txt\n<done>\n");
  // The file on disk is the old one too, not only the record of it.
  EXPECT_EQ(File("ws1", "lib/inv/sch.txt"), "one\nTWO\n");
  // A file lost from the workspace comes back only when forced.
  Session("ann", "ws1", {"sync"});
  // The file is removed without telling the server, which goes on counting it as present. The rest
  // of the test depends on this, hence the ASSERT.
  ASSERT_EQ(unlink(top.Sub("ws1/lib/nand/sch.txt").c_str()), 0);
  // A plain sync goes by the recorded revision, which is already the newest, and so sees nothing
  // to do. -f writes the file again at the same #1.
  EXPECT_EQ(Session("ann", "ws1", {"sync", "sync -f lib/nand/..."}),
            "Files are up to date.\n<done>\n"
            "//depot/lib/nand/sch.txt#1 - refreshed as $TOP/ws1/lib/nand/sch.txt\n<done>\n");
  EXPECT_EQ(File("ws1", "lib/nand/sch.txt"), "nand\n");
  // With -a the files other users have open are listed, so cy sees bob's nand, the one that revert
  // -a kept.
  EXPECT_EQ(Session("cy", "ws3", {"opened -a"}),
            "//depot/lib/nand/sch.txt#1 - edit (text) by bob@ws2\n<done>\n");
}

TEST_F(Depot, AResolveThatLeavesAFileUnresolvedEndsWithAWarning) {
  // Three lines let ann change the first and bob the last, with an untouched one between them, so
  // the two edits do not conflict.
  Put("ws1", "a.txt", "a\nb\nc\n");
  Session("ann", "ws1", {"add a.txt", "submit -d a"});
  // bob opens the file at #1, before ann submits #2, which is what makes a resolve necessary.
  Session("bob", "ws2", {"sync", "edit a.txt"});
  Session("ann", "ws1", {"edit a.txt"});
  Put("ws1", "a.txt", "A\nb\nc\n");
  Session("ann", "ws1", {"submit -d upper"});
  Put("ws2", "a.txt", "a\nb\nC\n");
  EXPECT_EQ(Session("bob", "ws2", {"sync", "resolve -a safe"}),
            "//depot/a.txt#2 - opened for edit from #1: resolve needed (had #1)\n<done>\n"
            "Diff chunks: 1 yours + 1 theirs + 0 both + 0 conflicting\n"
            "$TOP/ws2/a.txt - resolve skipped, still to merge with //depot/a.txt#2\n<doneerr>\n");
  // The merge's temporary files are gone from the cell view's folder.
  vxtest::RunResult ls = vxtest::Run({"ls", "-A", top.Sub("ws2")});
  // ls -A lists hidden names as well, so a leftover temporary file starting with a dot would be
  // seen.
  EXPECT_EQ(ls.out, "a.txt\n");
  // Skipped at the prompt, too.
  std::string out = Session("bob", "ws2", {"resolve", "= s"});
  // The first resolve left the merge open, so this one asks again and "s" skips it. Only the end
  // is compared, because the prompt's own text comes before it.
  EXPECT_TRUE(
      Contains(out, "$TOP/ws2/a.txt - resolve skipped, still to merge with //depot/a.txt#2\n<doneerr>\n"))
      << out;
}

}  // namespace
