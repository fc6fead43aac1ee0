// Errors. An `ErrorId` is a catalog message: a packed code word (sub-code,
// subsystem, generic class, argument count, severity) and a format with
// "%name%" placeholders. An `Error` accumulates up to 8 messages with up to
// 10 named arguments; it counts as set when its severity is 2 or more.
// Operations that can fail take an `Error *` last, add a message and return;
// the caller tests e->Test() after each step.
//
// The argument values are copied into the Error. Format texts are the
// catalog's static strings or copies owned by the Error; only an Error
// rebuilt by UnMarshall1 looks its arguments up in the dictionary it was
// given, which must then outlive it (and its copies).

#ifndef VX_SUPPORT_ERROR_H
#define VX_SUPPORT_ERROR_H

#include <memory>

#include "support/strbuf.h"

class StrDict;
class ErrorPrivate;

enum ErrorSeverity {
  E_EMPTY = 0,   // no message
  E_INFO = 1,    // informational
  E_WARN = 2,    // warning
  E_FAILED = 3,  // the operation did not succeed
  E_FATAL = 4    // the connection or the process cannot go on
};

// Packs the fields of a code word.
constexpr int ErrorOf(int subsystem, int sub, int severity, int generic, int args) {
  return static_cast<int>(static_cast<unsigned>(severity) << 28 | static_cast<unsigned>(args) << 24 |
                          static_cast<unsigned>(generic) << 16 | static_cast<unsigned>(subsystem) << 10 |
                          static_cast<unsigned>(sub));
}

struct ErrorId {
  int code;
  const char *fmt;

  int SubCode() const { return code & 0x3ff; }
  int Subsystem() const { return (code >> 10) & 0x3f; }
  int Generic() const { return (code >> 16) & 0xff; }
  int ArgCount() const { return (code >> 24) & 0xf; }
  int Severity() const { return static_cast<int>(static_cast<unsigned>(code) >> 28); }
  // Subsystem and sub-code: the unique message number.
  int UniqueCode() const { return code & 0xffff; }
};

// A catalog is a class of static ErrorId constants declared from one table
// macro of rows (name, sub-code, severity, generic, args, format); see
// msgclient.h. `table` lists every entry, ending with null.
#define VX_MSG_DECLARE(name, sub, sev, gen, args, fmt) \
  static constexpr ErrorId name{ErrorOf(kSubsystem, sub, sev, gen, args), fmt};
#define VX_MSG_ADDRESS(name, sub, sev, gen, args, fmt) &name,

class Error {
 public:
  // Flags of Fmt.
  enum { EF_INDENT = 1, EF_NEWLINE = 2, EF_NOXLATE = 4 };

  Error();
  Error(const Error &other);
  ~Error();
  // Copies messages and arguments; the copy owns its own format copies.
  Error &operator=(const Error &other);

  void Clear() { severity = E_EMPTY; }
  // Set: a warning or worse.
  bool Test() const { return severity >= E_WARN; }
  bool IsInfo() const { return severity == E_INFO; }
  bool IsWarning() const { return severity == E_WARN; }
  bool IsError() const { return severity >= E_FAILED; }
  bool IsFatal() const { return severity == E_FATAL; }
  int GetSeverity() const { return severity; }
  int GetGeneric() const { return genericClass; }
  const char *FmtSeverity() const { return severityText[severity]; }

  // Adds a message; its arguments follow with <<, one per placeholder in
  // order. A ninth message replaces the eighth.
  Error &Set(const ErrorId &id);
  Error &operator<<(const StrPtr &arg);
  Error &operator<<(const StrPtr *arg);
  Error &operator<<(const char *arg);
  Error &operator<<(int arg);

  int GetErrorCount() const;
  // The i-th message (0 the oldest), or null.
  const ErrorId *GetId(int i) const;
  // Whether any message held has the same unique number as `id`.
  bool CheckId(const ErrorId &id) const;

  // Formats the messages, most recent first. Clears `buf` first unless the
  // error is informational (then it appends). Empty errors leave it alone.
  void Fmt(StrBuf &buf, int flags = 0) const;
  void Fmt(StrBuf *buf, int flags = 0) const { Fmt(*buf, flags); }

  // Debugging print of every field to standard output.
  void Dump(const char *trace) const;

  // Single-string form (appended to `out`) and back. Whatever bytes arrive,
  // UnMarshall0 leaves a well-formed Error (at most 8 messages).
  void Marshall0(StrBuf &out) const;
  void UnMarshall0(const StrPtr &data);
  // Variable form: "code<i>", "fmt<i>" and the arguments. After UnMarshall1
  // the placeholders are resolved from `dict`, which must outlive this.
  void Marshall1(StrDict &dict) const;
  void UnMarshall1(StrDict &dict);
  // Binary form (appended to `out`) and back.
  void Marshall2(StrBuf &out) const;
  void UnMarshall2(const StrPtr &data);

  // MsgOs::Sys with the operation, its argument and the text of errno.
  void Sys(const char *op, const char *arg);
  // The same, for socket calls.
  void Net(const char *op, const char *arg);

  static const char *const severityText[];

 private:
  friend class ErrorLog;
  int severity = E_EMPTY;
  int genericClass = 0;
  std::unique_ptr<ErrorPrivate> detail;  // made on first use
};

#endif
