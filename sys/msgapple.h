// Messages of the Apple file formats. They continue the support library's
// numbering (subsystem 1, sub-codes 22 on) so that they can join its
// catalog unchanged; until then they live in this one table.

#ifndef VX_SYS_MSGAPPLE_H
#define VX_SYS_MSGAPPLE_H

#include "support/error.h"

// clang-format off
#define VX_MSGAPPLE(X) \
  X(AppleBadHeader,   22, 3, 34, 0, "Bad AppleSingle/Double header.") \
  X(AppleCorrupt,     23, 3, 34, 0, "AppleSingle/Double corrupted.") \
  X(AppleNoHandler,   24, 4, 34, 0, "Missing AppleSingle/Double handler.") \
  X(ApplePremature,   25, 3, 34, 0, "Premature end of AppleSingle/Double data.") \
  X(AppleReadHeader,  26, 3, 34, 0, "Unable to read AppleDouble Header.") \
  X(AppleReadData,    27, 3, 34, 0, "Unable to read AppleDouble Data.") \
  X(AppleWriteHeader, 28, 3, 34, 0, "Unable to write AppleDouble Header.")
// clang-format on

class MsgApple {
 public:
  static constexpr int kSubsystem = 1;
  VX_MSGAPPLE(VX_MSG_DECLARE)
  static constexpr const ErrorId *table[] = {VX_MSGAPPLE(VX_MSG_ADDRESS) nullptr};
};

#endif
