// Messages of operating-system failures and handles (subsystem 0).

#ifndef VX_SUPPORT_MSGOS_H
#define VX_SUPPORT_MSGOS_H

#include "support/error.h"

// clang-format off
#define VX_MSGOS(X) \
  X(Sys,       1, 3, 33, 3, "%operation%: %arg%: %errmsg%") \
  X(SysUn,     2, 3, 33, 3, "%operation%: %arg%: unknown errno %errno%") \
  X(TooMany,   5, 4, 33, 1, "%handle%: too many handles!") \
  X(Deleted,   6, 4, 33, 1, "%handle%: deleted handled!") \
  X(NoSuch,    7, 4, 33, 1, "%handle%: no such handle!") \
  X(EmptyFork, 8, 3, 34, 1, "Resource fork for %file% from server is empty.")
// clang-format on

class MsgOs {
 public:
  static constexpr int kSubsystem = 0;
  // The list has no number 3 or 4, so a number is no index into the table: TooMany is number 5 at
  // index 2. Sys takes its values in text order: operation, arg, errmsg. The handle messages take
  // one value, the name.
  VX_MSGOS(VX_MSG_DECLARE)
  static constexpr const ErrorId *table[] = {VX_MSGOS(VX_MSG_ADDRESS) nullptr};
};

#endif
