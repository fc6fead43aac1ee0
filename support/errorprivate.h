// The inside of an Error, used only through Error: the message table, the
// argument table and the buffers that hold argument values and owned format
// copies. It is also the dictionary in which placeholders are looked up,
// unless `lookupDict` points elsewhere (after UnMarshall1).

#ifndef VX_SUPPORT_ERRORPRIVATE_H
#define VX_SUPPORT_ERRORPRIVATE_H

#include "support/error.h"
#include "support/strdict.h"

class ErrorPrivate : public StrDict {
 public:
  static constexpr int kMaxMessages = 8;
  static constexpr int kMaxArguments = 10;

  ErrorPrivate() = default;
  ErrorPrivate(const ErrorPrivate &) = delete;
  ErrorPrivate &operator=(const ErrorPrivate &) = delete;

  // Forgets messages and arguments (owned formats stay until replaced).
  void Clear();
  // Binds the value to the next placeholder of the current format; dropped
  // when the format has none left.
  void SetArg(const StrPtr &value);
  // The name of the first placeholder at or after `p` (a null `p` has
  // none), and the position after it; null when there is none.
  static const char *NextPlaceholder(const char *p, StrRef &name);
  // Records an argument under an explicit name for message `message`, or
  // for any message when it is kAnyMessage (the tenth is replaced).
  void AddArg(const StrPtr &name, const StrPtr &value, int message);

  // The value of the first argument with exactly this name, or null.
  StrPtr *VGetVar(const StrPtr &name) override;
  int VGetVarX(int i, StrRef &name, StrRef &value) override;

  // Appends `fmt` expanded as the text of message `message`: with the
  // Error's own arguments, each placeholder takes the value given to that
  // message, so two messages with the same placeholder names each show
  // their own; with received variables, those.
  void Expand(StrBuf &buf, const StrPtr &fmt, int message);

  static constexpr int kAnyMessage = -1;

  struct Argument {
    StrRef name;
    int offset;
    int length;
    int message;  // the index of the message it belongs to, or kAnyMessage
  };

  StrDict *lookupDict = this;
  int messageCount = 0;
  ErrorId messages[kMaxMessages] = {};
  StrBuf valueBuf;
  StrBuf ownFormats;
  const char *scanPos = nullptr;
  StrRef lookupResult;
  int argumentCount = 0;
  Argument arguments[kMaxArguments] = {};
};

#endif
