/*
 * Collects messages with their arguments and turns them into text on demand. Set stores a message
 * and points scanPos at its format; each << then takes the next placeholder name from there and
 * copies its value into valueBuf, so arguments must follow their own Set. Fmt expands each message
 * against the arguments tagged with its index, or against lookupDict when that is another
 * dictionary. The state behind this lives in an ErrorPrivate that is created when first needed and
 * then reused.
 */
#include "support/error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/errorprivate.h"
#include "support/msgos.h"
#include "support/strops.h"

const char *const Error::severityText[] = {"empty", "info", "warning", "error", "error"};

// ownFormats is not cleared here: the UnMarshall functions fill it and then call Set, and the
// first Set on an empty error comes through this function while the new formats point into that
// buffer.
void ErrorPrivate::Clear() {
  valueBuf.Clear();
  messageCount = 0;
  argumentCount = 0;
  scanPos = nullptr;
  lookupDict = this;
}

// Finds the next placeholder at or after p, lets name refer to its text inside the format and
// returns the position behind the closing "%". In "100%% of %file%" the doubled sign is skipped
// and name becomes "file".
const char *ErrorPrivate::NextPlaceholder(const char *p, StrRef &name) {
  if (!p) return nullptr;
  for (;;) {
    p = std::strchr(p, '%');
    if (!p) return nullptr;
    if (p[1] != '%') break;
    p += 2;
  }
  const char *close = std::strchr(p + 1, '%');
  if (!close) return nullptr;
  name.Set(p + 1, static_cast<int>(close - p - 1));
  return close + 1;
}

void ErrorPrivate::SetArg(const StrPtr &value) {
  StrRef name;
  const char *after = NextPlaceholder(scanPos, name);
  // An argument beyond the last placeholder is dropped.
  if (!after) return;
  AddArg(name, value, messageCount - 1);
  scanPos = after;
}

void ErrorPrivate::AddArg(const StrPtr &name, const StrPtr &value, int message) {
  // When the table is full the last slot is overwritten and the count stays put.
  Argument &a = arguments[argumentCount < kMaxArguments ? argumentCount++ : kMaxArguments - 1];
  a.name.Set(&name);
  // An offset, because valueBuf may move when later values are appended.
  a.offset = valueBuf.Length();
  a.length = value.Length();
  a.message = message;
  valueBuf.Append(&value);
}

namespace {

// The arguments of one message of an ErrorPrivate, as the dictionary its
// format is expanded against.
class MessageArgs : public StrDict {
 public:
  MessageArgs(ErrorPrivate &d, int message) : d(d), message(message) {}

  // Two messages can use the same placeholder name and each still finds its own value. The result
  // is the shared lookupResult, so the next lookup changes it.
  StrPtr *VGetVar(const StrPtr &name) override {
    for (int i = 0; i < d.argumentCount; ++i) {
      const ErrorPrivate::Argument &a = d.arguments[i];
      if ((a.message == message || a.message == ErrorPrivate::kAnyMessage) && a.name == name) {
        d.lookupResult.Set(d.valueBuf.Text() + a.offset, a.length);
        return &d.lookupResult;
      }
    }
    return nullptr;
  }

 private:
  ErrorPrivate &d;
  int message;
};

}  // namespace

void ErrorPrivate::Expand(StrBuf &buf, const StrPtr &fmt, int message) {
  if (lookupDict != this) {
    StrOps::Expand2(buf, fmt, *lookupDict);
    return;
  }
  MessageArgs args(*this, message);
  StrOps::Expand2(buf, fmt, args);
}

// Ignores which message an argument belongs to: the first one with the name wins.
StrPtr *ErrorPrivate::VGetVar(const StrPtr &name) {
  for (int i = 0; i < argumentCount; ++i) {
    if (arguments[i].name == name) {
      lookupResult.Set(valueBuf.Text() + arguments[i].offset, arguments[i].length);
      return &lookupResult;
    }
  }
  return nullptr;
}

int ErrorPrivate::VGetVarX(int i, StrRef &name, StrRef &value) {
  if (i < 0 || i >= argumentCount) return 0;
  name.Set(&arguments[i].name);
  value.Set(valueBuf.Text() + arguments[i].offset, arguments[i].length);
  return 1;
}

Error::Error() = default;

Error::Error(const Error &other) { *this = other; }

Error::~Error() = default;

Error &Error::operator=(const Error &other) {
  if (this == &other) return *this;
  severity = other.severity;
  // An empty source may have no detail to read. Our own old detail stays and is cleared by the
  // next Set.
  if (severity == E_EMPTY) return *this;
  genericClass = other.genericClass;
  if (!detail) detail = std::make_unique<ErrorPrivate>();
  const ErrorPrivate &from = *other.detail;
  ErrorPrivate &to = *detail;
  to.valueBuf.Set(&from.valueBuf);
  to.ownFormats.Set(&from.ownFormats);
  to.scanPos = nullptr;
  // An error rebuilt from received variables keeps reading them; otherwise
  // the copy answers its own lookups.
  to.lookupDict = from.lookupDict == &from ? &to : from.lookupDict;

  // Texts inside the source's ownFormats are re-pointed into ours.
  const char *base = from.ownFormats.Text();
  const char *end = base + from.ownFormats.Length();
  // A pointer 12 bytes into the source's buffer becomes one 12 bytes into ours; catalog strings
  // lie outside it and are kept.
  auto move = [&](const char *p) { return p >= base && p < end ? to.ownFormats.Text() + (p - base) : p; };
  to.messageCount = from.messageCount;
  for (int i = 0; i < from.messageCount; ++i) {
    to.messages[i].code = from.messages[i].code;
    to.messages[i].fmt = move(from.messages[i].fmt);
  }
  to.argumentCount = from.argumentCount;
  for (int i = 0; i < from.argumentCount; ++i) {
    to.arguments[i] = from.arguments[i];
    to.arguments[i].name.Set(move(from.arguments[i].name.Text()), from.arguments[i].name.Length());
  }
  return *this;
}

Error &Error::Set(const ErrorId &id) {
  if (!detail) detail = std::make_unique<ErrorPrivate>();
  // Error::Clear resets only the severity, so messages left from before are dropped here.
  if (severity == E_EMPTY) detail->Clear();
  // Codes may come from a peer: a severity beyond fatal counts as fatal.
  int sev = id.Severity() > E_FATAL ? E_FATAL : id.Severity();
  // The error keeps its highest severity; among equals the latest message supplies the generic
  // class.
  if (sev >= severity) {
    severity = sev;
    genericClass = id.Generic();
  }
  ErrorPrivate &d = *detail;
  if (d.messageCount == ErrorPrivate::kMaxMessages) {
    // The replaced message's arguments go with it; they are the last ones
    // held, as messages take theirs in order.
    while (d.argumentCount && d.arguments[d.argumentCount - 1].message == d.messageCount - 1)
      --d.argumentCount;
    d.messages[d.messageCount - 1] = id;
  } else {
    d.messages[d.messageCount++] = id;
  }
  d.scanPos = id.fmt;
  return *this;
}

Error &Error::operator<<(const StrPtr &arg) {
  if (detail) detail->SetArg(arg);
  return *this;
}

Error &Error::operator<<(const StrPtr *arg) { return *this << *arg; }

Error &Error::operator<<(const char *arg) { return *this << StrRef(arg); }

Error &Error::operator<<(int arg) { return *this << StrNum(arg); }

// Severity is tested first because a cleared error still has its old messages in detail.
int Error::GetErrorCount() const { return severity == E_EMPTY || !detail ? 0 : detail->messageCount; }

const ErrorId *Error::GetId(int i) const {
  return i >= 0 && i < GetErrorCount() ? &detail->messages[i] : nullptr;
}

bool Error::CheckId(const ErrorId &id) const {
  for (int i = 0; i < GetErrorCount(); ++i)
    if (detail->messages[i].UniqueCode() == id.UniqueCode()) return true;
  return false;
}

void Error::Fmt(StrBuf &buf, int flags) const {
  if (severity == E_EMPTY || !detail) return;
  if (severity != E_INFO) buf.Clear();
  StrDict &dict = *detail->lookupDict;
  for (int i = detail->messageCount - 1; i >= 0; --i) {
    if (flags & EF_INDENT) buf.Append("\t");
    // The server may send a localized format for message i as "lfmt<i>".
    const StrPtr *local = nullptr;
    if (!(flags & EF_NOXLATE)) local = dict.VGetVar(StrVarName("lfmt", i));
    if (local)
      detail->Expand(buf, *local, i);
    else
      detail->Expand(buf, StrRef(detail->messages[i].fmt), i);
    // With two messages this ends message 1 in any case, and message 0, the last written, only on
    // request.
    if (i > 0 || (flags & EF_NEWLINE)) buf.Append("\n");
  }
}

void Error::Dump(const char *trace) const {
  std::printf("Error %s %p\n", trace, static_cast<const void *>(this));
  std::printf("\tSeverity %d (%s)\n", severity, severityText[severity]);
  if (severity == E_EMPTY || !detail) return;
  std::printf("\tGeneric %d\n", genericClass);
  std::printf("\tCount %d\n", detail->messageCount);
  for (int i = 0; i < detail->messageCount; ++i) {
    const ErrorId &id = detail->messages[i];
    std::printf("\t\t%d: %d (sub %d sys %d gen %d args %d sev %d code %d)\n", i, id.code, id.SubCode(),
                id.Subsystem(), id.Generic(), id.ArgCount(), id.Severity(), id.UniqueCode());
    std::printf("\t\t%d: %s\n", i, id.fmt);
  }
  for (int i = 0; i < detail->argumentCount; ++i) {
    // Values lie end to end in valueBuf without a NUL between them, so the length limits the
    // print.
    const ErrorPrivate::Argument &a = detail->arguments[i];
    std::printf("\t\t%.*s = %.*s\n", a.name.Length(), a.name.Text(), a.length,
                detail->valueBuf.Text() + a.offset);
  }
}

void Error::Sys(const char *op, const char *arg) {
  // errno first: building the message may allocate and disturb it.
  int err = errno;
  Set(MsgOs::Sys) << op << arg << std::strerror(err);
}

// Socket calls also report through errno, so Sys serves.
void Error::Net(const char *op, const char *arg) { Sys(op, arg); }
