// Resolving a three-way merge at the prompt: the answer the counts suggest
// is offered, and after the user edits or merges the result the suggestion
// follows what the result now equals.

#include "client/clientmerge.h"
#include "client/clientuser.h"
#include "support/error.h"
#include "support/msgclient.h"
#include "support/strdict.h"
#include "support/strops.h"

namespace {

// Help gets only the pointer and no count, so the closing null marks the end and new lines belong
// before it. The letters listed must match the cases in Resolve, which also takes an unlisted "?"
// for help.
const char *const kMergeHelp[] = {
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
    nullptr,
};

// The answer two characters stand for; the first character alone when the
// second is missing.
constexpr int Code(char a, char b) {
  // The first character fills the high byte and the second the low one: "at" gives 0x6174, and "a"
  // alone gives 0x6100. The casts keep a negative char from spreading its sign bits over the other
  // byte. Being constexpr, the result can serve as a case label.
  return (static_cast<unsigned char>(a) << 8) | static_cast<unsigned char>(b);
}

}  // namespace

// Runs after the user has edited or merged the result, and compares its digest with those of
// theirs, yours and merged. The first match wins, so a result equal to both theirs and yours
// suggests theirs. A result unlike all three counts as edited; a failed digest leaves the old
// suggestion standing.
MergeStatus ClientMerge3::Reevaluate(MergeStatus suggestion, Error *e) {
  // Digested in the encoding of the pieces, as the digests it is compared
  // with were.
  StrBuf digest;
  result->Translator(toPieces.get());
  result->Digest(&digest, e);
  if (e->Test()) return suggestion;
  if (digest == theirDigest)
    suggestion = MergeTheirs;
  else if (digest == yourDigest)
    suggestion = MergeYours;
  else if (digest == mergedDigest)
    suggestion = MergeMerged;
  else
    suggestion = MergeEdit;
  // The flag can only go from true to false here. The file is searched for markers only if they
  // were written before and the result still matches none of the three pieces.
  markersWritten = markersWritten && suggestion == MergeEdit && CheckForMarkers(result.get());
  return suggestion;
}

// Asks until an answer settles the merge, and returns that choice as a status. Diffs, editors,
// help and refused confirmations leave the switch and lead to another prompt; a failed prompt
// returns MergeQuit.
MergeStatus ClientMerge3::Resolve(Error *e) {
  MergeStatus suggestion = AutoResolve(MergeForceForce);
  char *flags = diffFlags.Text();

  for (;;) {
    const char *suggested = "s";
    switch (suggestion) {
      case MergeTheirs:
        suggested = "at";
        break;
      case MergeYours:
        suggested = "ay";
        break;
      case MergeMerged:
        suggested = "am";
        break;
      case MergeEdit:
        // While conflict markers remain, just pressing Enter opens the editor instead of accepting
        // the file.
        suggested = markersWritten ? "e" : "ae";
        break;
      default:
        break;
    }
    // Plain expansion: the bracketed form of error formatting would drop
    // the brackets that mark the suggestion.
    StrBufDict fill;
    fill.SetVar(StrRef("mergeDefault"), StrRef(suggested));
    StrBuf prompt, answer;
    StrOps::Expand(prompt, StrRef(MsgClient::MergePrompt.fmt), fill);
    ui->Prompt(prompt, answer, 0, e);
    if (e->Test()) return MergeQuit;
    // After this the answer has at least one character, so reading answer[0] below is valid.
    if (!answer.Length()) answer.Set(suggested);

    // Characters after the second are ignored: "atx" acts as "at", while "accept" is read as "ac"
    // and ends as a bad flag.
    int code = Code(answer[0], answer.Length() > 1 ? answer[1] : 0);
    // A bare "a" on an edited result becomes "ae", so that it can't skip the question about
    // remaining markers.
    if (code == Code('a', 0) && suggestion == MergeEdit) code = Code('a', 'e');
    Error question;
    switch (code) {
      case Code('a', 0):
        return suggestion;
      case Code('a', 'e'):
        if (markersWritten && !Verify(&question.Set(MsgClient::ConfirmMarkers), e)) break;
        return MergeEdit;
      case Code('a', 'm'):
        if (suggestion == MergeEdit && !Verify(&question.Set(MsgClient::ConfirmEdit), e)) break;
        return MergeMerged;
      case Code('a', 't'):
        // With no chunks of yours and no conflicts, theirs is taken at once. With 2 of yours and 1
        // conflict the sum is 3, and the user must confirm first.
        if (!(yourChunks + conflictChunks)) return MergeTheirs;
        if (Verify(&question.Set(MsgClient::Confirm), e)) return MergeTheirs;
        break;
      case Code('a', 'y'):
        return MergeYours;
      case Code('d', 0):
        ui->Diff(yours.get(), result.get(), 1, flags, e);
        break;
      case Code('d', 'm'):
        ui->Diff(base.get(), result.get(), 1, flags, e);
        break;
      case Code('d', 't'):
        ui->Diff(base.get(), theirs.get(), 1, flags, e);
        break;
      case Code('d', 'y'):
        ui->Diff(base.get(), yours.get(), 1, flags, e);
        break;
      case Code('e', 0):
        ui->Edit(result.get(), e);
        // Only "e" and "m" hand over the result to be changed, so only they renew the suggestion.
        if (!e->Test()) suggestion = Reevaluate(suggestion, e);
        break;
      case Code('e', 't'):
        ui->Edit(theirs.get(), e);
        break;
      case Code('e', 'y'):
        ui->Edit(yours.get(), e);
        break;
      case Code('m', 0):
        ui->Merge(base.get(), theirs.get(), yours.get(), result.get(), e);
        if (!e->Test()) suggestion = Reevaluate(suggestion, e);
        break;
      case Code('s', 0):
        return MergeSkip;
      case Code('?', 0):
      case Code('h', 0):
        ui->Help(const_cast<char *const *>(kMergeHelp));
        break;
      default:
        e->Set(MsgClient::BadFlag);
        break;
    }
    ReportAnswer(e);
  }
}
