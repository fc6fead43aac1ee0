// The three wire forms of an Error. The receiving sides are fed by the
// server: they never read past the data they are given, keep at most the
// table's 8 messages and 10 arguments, and copy every format into the
// Error's own storage so that the result cannot point at stale bytes.

#include <cstring>

#include "support/error.h"
#include "support/errorprivate.h"
#include "support/strdict.h"
#include "support/strops.h"

namespace {

constexpr int kArgBits = 0x0f000000;

int ClampSeverity(int sev) { return sev < 0 || sev > E_FATAL ? E_FATAL : sev; }

// Marshall0 carries texts in which every "%" is doubled, so that a receiver
// can treat them as formats without placeholders.
void AppendDoubled(StrBuf &out, const char *p, const char *end) {
  for (; p < end; ++p) {
    out.Append(p, 1);
    if (*p == '%') out.Append("%");
  }
}

// Formats collected into ownFormats: offsets first, pointers once the buffer
// has stopped growing.
struct Pending {
  int code;
  int offset;
};

}  // namespace

void Error::Marshall0(StrBuf &out) const {
  StrOps::PackIntA(out, severity);
  if (severity == E_EMPTY) return;
  StrOps::PackIntA(out, genericClass);
  StrOps::PackIntA(out, detail->messageCount);
  StrBuf block, text;
  int offsets[ErrorPrivate::kMaxMessages];
  for (int i = 0; i < detail->messageCount; ++i) {
    offsets[i] = block.Length();
    text.Clear();
    detail->Expand(text, StrRef(detail->messages[i].fmt), i);
    AppendDoubled(block, text.Text(), text.End());
    block.Append("", 1);
  }
  for (int i = 0; i < detail->messageCount; ++i) {
    StrOps::PackIntA(out, detail->messages[i].code & ~kArgBits);
    StrOps::PackIntA(out, offsets[i]);
  }
  StrOps::PackStringA(out, block);
}

void Error::UnMarshall0(const StrPtr &data) {
  severity = E_EMPTY;
  StrRef r(data);
  int sev = StrOps::UnpackIntA(r);
  if (sev == 0) return;
  sev = ClampSeverity(sev);
  int generic = StrOps::UnpackIntA(r) & 0xff;
  int count = StrOps::UnpackIntA(r);

  // Only the text offsets matter; the codes are rebuilt from the header.
  int offsets[ErrorPrivate::kMaxMessages];
  int kept = 0;
  for (int i = 0; i < count && r.Length() > 0; ++i) {
    StrOps::UnpackIntA(r);
    int offset = StrOps::UnpackIntA(r);
    if (kept < ErrorPrivate::kMaxMessages) offsets[kept++] = offset;
  }

  if (!detail) detail = std::make_unique<ErrorPrivate>();
  ErrorPrivate &d = *detail;
  StrBuf block;
  StrOps::UnpackStringA(r, block);
  const char *end = block.End();

  StrBuf formats, text;
  Pending pending[ErrorPrivate::kMaxMessages];
  for (int k = 0; k < kept; ++k) {
    int offset = offsets[k] < 0 || offsets[k] > block.Length() ? block.Length() : offsets[k];
    const char *p = block.Text() + offset;
    const char *stop = static_cast<const char *>(std::memchr(p, 0, end - p));
    if (!stop) stop = end;
    // Strings stored after the text replace its single "%x" markers in turn.
    const char *next = stop < end ? stop + 1 : end;
    text.Clear();
    while (p < stop) {
      if (*p != '%' || p + 1 == stop) {
        text.Append(p++, 1);
      } else if (p[1] == '%') {
        text.Append("%");
        p += 2;
      } else if (next < end) {
        const char *z = static_cast<const char *>(std::memchr(next, 0, end - next));
        if (!z) z = end;
        text.Append(next, static_cast<int>(z - next));
        next = z < end ? z + 1 : end;
        p += 2;
      } else {
        text.Append(p, 2);
        p += 2;
      }
    }
    pending[k] = {ErrorOf(0, 0, sev, generic, 0), formats.Length()};
    AppendDoubled(formats, text.Text(), text.End());
    formats.Append("", 1);
  }

  d.ownFormats.Set(&formats);
  for (int k = 0; k < kept; ++k) Set(ErrorId{pending[k].code, d.ownFormats.Text() + pending[k].offset});
}

void Error::Marshall1(StrDict &dict) const {
  if (severity == E_EMPTY) return;
  for (int i = 0; i < detail->messageCount; ++i) {
    dict.SetVar(StrVarName("code", i), StrNum(detail->messages[i].code));
    dict.SetVar(StrVarName("fmt", i), StrRef(detail->messages[i].fmt));
  }
  StrRef name, value;
  for (int i = 0; detail->VGetVarX(i, name, value); ++i) dict.SetVar(name, value);
}

void Error::UnMarshall1(StrDict &dict) {
  severity = E_EMPTY;
  if (!detail) detail = std::make_unique<ErrorPrivate>();
  ErrorPrivate &d = *detail;
  d.Clear();

  // Like Set, a ninth message replaces the eighth.
  StrBuf formats;
  Pending pending[ErrorPrivate::kMaxMessages];
  int kept = 0;
  for (int i = 0;; ++i) {
    StrPtr *code = dict.GetVar(StrVarName("code", i));
    StrPtr *fmt = dict.GetVar(StrVarName("fmt", i));
    if (!code || !fmt) break;
    int k = kept < ErrorPrivate::kMaxMessages ? kept++ : kept - 1;
    pending[k] = {code->Atoi(), formats.Length()};
    formats.Append(fmt);
    formats.Append("", 1);
  }

  d.ownFormats.Set(&formats);
  for (int k = 0; k < kept; ++k) Set(ErrorId{pending[k].code, d.ownFormats.Text() + pending[k].offset});
  if (kept) d.lookupDict = &dict;
}

void Error::Marshall2(StrBuf &out) const {
  int count = severity == E_EMPTY ? 0 : detail->messageCount;
  StrOps::PackInt(out, severity);
  StrOps::PackInt(out, genericClass);
  StrOps::PackInt(out, count);
  for (int i = 0; i < count; ++i) {
    StrOps::PackInt(out, detail->messages[i].code);
    StrOps::PackString(out, StrRef(detail->messages[i].fmt));
    out.Append("", 1);
  }
  StrRef name, value;
  for (int i = 0; count && detail->VGetVarX(i, name, value); ++i) {
    StrOps::PackString(out, name);
    StrOps::PackString(out, value);
  }
}

void Error::UnMarshall2(const StrPtr &data) {
  severity = E_EMPTY;
  StrRef r(data);
  int sev = ClampSeverity(StrOps::UnpackInt(r));
  int generic = StrOps::UnpackInt(r) & 0xff;
  int count = StrOps::UnpackInt(r);
  if (sev == E_EMPTY) return;

  StrBuf formats;
  Pending pending[ErrorPrivate::kMaxMessages];
  int kept = 0;
  StrRef fmt;
  for (int i = 0; i < count && r.Length() >= 4; ++i) {
    int code = StrOps::UnpackInt(r);
    StrOps::UnpackString(r, fmt);
    if (r.Length() > 0) r.Set(r.Text() + 1, r.Length() - 1);
    int k = kept < ErrorPrivate::kMaxMessages ? kept++ : kept - 1;
    pending[k] = {code, formats.Length()};
    formats.Append(&fmt);
    formats.Append("", 1);
  }
  // Argument names go after the formats, in the same owned buffer: one
  // pass to copy them, one to bind them once the buffer has stopped growing.
  const StrRef args = r;
  const int namesAt = formats.Length();
  StrRef name, value;
  while (r.Length() >= 4) {
    StrOps::UnpackString(r, name);
    StrOps::UnpackString(r, value);
    formats.Append(&name);
    formats.Append("", 1);
  }
  if (!kept) return;

  if (!detail) detail = std::make_unique<ErrorPrivate>();
  ErrorPrivate &d = *detail;
  d.ownFormats.Set(&formats);
  for (int k = 0; k < kept; ++k) Set(ErrorId{pending[k].code, d.ownFormats.Text() + pending[k].offset});
  d.scanPos = nullptr;
  // The sender wrote the arguments in the order they were bound, message by
  // message: each belongs to the message whose next placeholder it fills.
  // One that fills none stays available to every message.
  const char *names = d.ownFormats.Text() + namesAt;
  int k = 0;
  const char *scan = d.messages[0].fmt;
  StrRef next;
  for (r = args; r.Length() >= 4; names += name.Length() + 1) {
    StrOps::UnpackString(r, name);
    StrOps::UnpackString(r, value);
    int message = ErrorPrivate::kAnyMessage;
    for (; k < kept; scan = ++k < kept ? d.messages[k].fmt : nullptr) {
      const char *after = ErrorPrivate::NextPlaceholder(scan, next);
      if (!after) continue;
      if (next == name) {
        message = k;
        scan = after;
      }
      break;
    }
    d.AddArg(StrRef(names, name.Length()), value, message);
  }
  severity = sev;
  genericClass = generic;
}
