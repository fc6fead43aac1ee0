// Messages of the client (subsystem 8).

#ifndef VX_SUPPORT_MSGCLIENT_H
#define VX_SUPPORT_MSGCLIENT_H

#include "support/error.h"

// clang-format off
#define VX_MSGCLIENT(X) \
  X(Connect,           1, 4, 38, 0, "Connect to server failed; check $VXPORT.") \
  X(Fatal,             2, 4, 34, 0, "Fatal client error; disconnecting.") \
  X(BadFlag,           3, 3,  1, 0, "Unknown flag.  Try ? for help.") \
  X(ClobberFile,       4, 3, 34, 1, "Can't clobber writable file %file%") \
  X(MkDir,             5, 3, 34, 1, "can't create directory for %file%") \
  X(Eof,               6, 3, 34, 0, "EOF reading terminal.") \
  X(AnswerTooLong,    40, 2, 34, 0, "Answer longer than 1023 characters; the rest is ignored.") \
  X(AnswerNul,        41, 2, 34, 0, "Answer holds a NUL byte; the rest is ignored.") \
  X(CantEdit,          7, 3, 34, 1, "%type% - can't edit this type of file!") \
  X(NoMerger,          8, 3, 34, 0, "No merge program specified with $VXMERGE or $MERGE.") \
  X(ToolServer2,      10, 3, 34, 0, "Could not start another ToolServer.  Tool is running under ToolServer.") \
  X(ToolServer,       11, 3, 34, 0, "Could not start ToolServer.") \
  X(ToolCmdCreate,    12, 3, 34, 0, "Could not create command to send to ToolServer.") \
  X(ToolCmdSend,      13, 3, 34, 0, "Could not send command to ToolServer.") \
  X(Memory,           14, 4, 34, 0, "Out of memory") \
  X(CantFindApp,      15, 4, 34, 0, "Could not find application.") \
  X(BadSignature,     16, 4, 34, 0, "EDITOR_SIGNATURE must be 4 characters exactly.") \
  X(MergeIdentical,   17, 1, 34, 0, "... files identical ...") \
  X(ResolveManually,  18, 1, 34, 0, "Must resolve manually.") \
  X(NonTextFileMerge, 19, 1, 34, 0, "Non-text file merge.") \
  X(MergeMsg3,        20, 1, 34, 4, "Diff chunks: %yours% yours + %theirs% theirs + %both% both + %conflicting% conflicting") \
  X(MergeMsg32,       21, 1, 34, 1, "Diff chunks: %chunks% between yours and theirs (no common base)") \
  X(MergePrompt,      22, 1, 34, 1, "Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) [%mergeDefault%]: ") \
  X(ConfirmMarkers,   23, 1, 34, 0, "There are still change markers: confirm accept (y/n)? ") \
  X(ConfirmEdit,      24, 1, 34, 0, "Use 'ae' to indicate original edits: confirm accept merge (y/n)? ") \
  X(Confirm,          25, 1, 34, 0, "This overrides your changes: confirm accept (y/n)? ") \
  X(PathZero,         30, 3, 34, 1, "Refused %file%: the server named a path holding a zero byte.") \
  X(PathOutside,      31, 3, 34, 1, "Refused %file%: it lies outside the folders VXCONFINE lets the server touch.") \
  X(NotRegular,       32, 3, 34, 1, "Refused %file%: it is not a regular file.") \
  X(EditKept,         33, 3, 34, 1, "Your edited merge is kept in %file%.")
// clang-format on

class MsgClient {
 public:
  // Message numbers are unique only inside one list: 5 is MkDir here but TooMany in MsgOs and
  // NoPoss in MsgRpc. A message is told apart by subsystem and number together, so this value must
  // differ from those of the other lists.
  static constexpr int kSubsystem = 8;
  // The row list is expanded twice, here to declare the messages and below to collect their
  // addresses, so a new row reaches both places. The declarations must come first because the
  // table's initialiser names them. The table follows row order, not message number: AnswerTooLong
  // has number 40 but sits at index 6, which pushes CantEdit, number 7, to index 8. In each row
  // the figure before the text equals the count of its placeholders, such as 4 for MergeMsg3,
  // whose values bind in text order: yours, theirs, both, conflicting.
  VX_MSGCLIENT(VX_MSG_DECLARE)
  static constexpr const ErrorId *table[] = {VX_MSGCLIENT(VX_MSG_ADDRESS) nullptr};
};

#endif
