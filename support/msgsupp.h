// Messages of the support library (subsystem 1).

#ifndef VX_SUPPORT_MSGSUPP_H
#define VX_SUPPORT_MSGSUPP_H

#include "support/error.h"

// clang-format off
#define VX_MSGSUPP(X) \
  X(NoTransVar,   1, 2,  4, 2, "No Translation for parameter '%arg%' value '%value%'!") \
  X(InvalidDate,  2, 3,  1, 1, "Invalid date '%date%'.") \
  X(TooMany,      3, 4, 33, 0, "Too many options on command!") \
  X(Invalid,      4, 3,  1, 1, "Invalid option: -%option%.") \
  X(NeedsArg,     5, 3,  1, 1, "Option: -%option% needs argument.") \
  X(ExtraArg,     6, 3,  1, 0, "Unexpected arguments.") \
  X(WrongArg,     7, 3,  1, 0, "Missing/wrong number of arguments.") \
  X(Usage,        8, 3,  1, 1, "Usage: %text%") \
  X(NoParm,       9, 4, 33, 1, "Required parameter '%arg%' not set!") \
  X(NoUnixReg,   10, 2,  0, 0, "Can't set registry on UNIX.") \
  X(HidesVar,    11, 2,  0, 1, "Warning: environment variable hides registry definition of %name%.") \
  X(NoVXConfig,  12, 2,  0, 0, "Can't save in config if VXCONFIG not set.") \
  X(PartialChar, 13, 1,  4, 0, "Partial character in translation") \
  X(NoTrans,     14, 2,  4, 0, "Translation of file content failed") \
  X(BadOS,       15, 4, 33, 1, "Don't know how to translate paths for OS '%arg%'!") \
  X(Deflate,     16, 4, 33, 0, "Deflate failed!") \
  X(DeflateEnd,  17, 4, 33, 0, "DeflateEnd failed!") \
  X(DeflateInit, 18, 4, 33, 0, "DeflateInit failed!") \
  X(Inflate,     19, 4, 33, 0, "Inflate failed!") \
  X(InflateInit, 20, 4, 33, 0, "InflateInit failed!") \
  X(MagicHeader, 21, 4, 33, 0, "Gzip magic header wrong!") \
  X(Outside,     29, 3, 34, 1, "Refused %file%: it leads outside its confinement folder.") \
  X(SettingsFile, 30, 3, 34, 1, "Refused %file%: the server may not write or change a settings file (VXCONFIG).")
// clang-format on

class MsgSupp {
 public:
  // Stays above the rows, because a static member's initializer can only use class constants
  // declared before it.
  static constexpr int kSubsystem = 1;
  // The same rows are expanded twice, here and in the table, so a new row reaches both in the same
  // order. In a row, the number after the name is unique, and the last number equals the count of
  // placeholders in the text: NoTransVar has 2, for %arg% and %value%, and TooMany has 0. Keep the
  // two in step when a text changes. Numbers skip from 21 to 29, so they are not table positions:
  // Outside is number 29 but the 22nd row.
  VX_MSGSUPP(VX_MSG_DECLARE)
  static constexpr const ErrorId *table[] = {VX_MSGSUPP(VX_MSG_ADDRESS) nullptr};
};

#endif
