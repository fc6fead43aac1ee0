// Static string helpers: splitting in place, case changes, hex conversion,
// "%name%" expansion against a dictionary, and the packed integer and string
// encodings used to marshal errors.
//
// Appending helpers add to the output buffer; splitting helpers write zero
// bytes into the buffer they split and hand back pointers into it. The
// Unpack family consumes from the front of the StrRef it is given and never
// reads past its `len` bytes, whatever they hold.
//
// Variable names between percent signs are limited to 63 bytes; a longer
// name is refused: it is looked up as nothing and expands to nothing.

#ifndef VX_SUPPORT_STROPS_H
#define VX_SUPPORT_STROPS_H

#include "support/strbuf.h"

class StrDict;

class StrOps {
 public:
  // Splits at white space into at most `max` words; returns the count.
  static int Words(StrBuf &buf, char **argv, int max);
  // Splits into at most `max` lines at "\n", "\r\n" or a lone "\r" followed
  // by another byte; returns the count.
  static int Lines(StrBuf &buf, char **argv, int max);
  // Prints the bytes to standard output, non-printables as "<%02x>".
  static void Dump(const StrPtr &s);

  static void Lower(StrBuf &buf);
  static void Caps(StrBuf &buf);
  // Appends each line of `text` to `out` behind a tab, each ending in "\n".
  static void Indent(StrBuf &out, const StrPtr &text);
  // Replaces `from` by `to` before the first zero byte of `s`, in place.
  static void Sub(StrPtr &s, char from, char to);
  // `out` becomes `s` with each `find` replaced by `repl` (an empty `find`
  // copies). `out` must not be `s`.
  static void Replace(StrBuf &out, const StrPtr &s, const StrPtr &find, const StrPtr &repl);

  // Appends `s` with "%name%" replaced by the value in `d` and "%%" by "%".
  static void Expand(StrBuf &out, const StrPtr &s, StrDict &d);
  // As Expand, plus "[prefix%name%suffix|alternative]": prefix, value and
  // suffix when the value is set and not empty, else the alternative.
  static void Expand2(StrBuf &out, const StrPtr &s, StrDict &d);

  // Two upper-case hex digits per byte, appended.
  static void OtoX(const unsigned char *p, int len, StrBuf &out);
  // `len` pairs of upper-case hex digits to `len` bytes.
  static void XtoO(char *hex, unsigned char *out, int len);

  static void PackInt(StrBuf &out, int v);
  static void PackIntA(StrBuf &out, int v);
  static void PackChar(StrBuf &out, const char *p, int len);
  static void PackOctet(StrBuf &out, const unsigned char *p, int len);
  static void PackString(StrBuf &out, const StrPtr &s);
  static void PackStringA(StrBuf &out, const StrPtr &s);

  static int UnpackInt(StrRef &r);
  static int UnpackIntA(StrRef &r);
  static void UnpackChar(StrRef &r, char *dst, int len);
  static void UnpackOctet(StrRef &r, unsigned char *dst, int len);
  static void UnpackString(StrRef &r, StrBuf &out);
  static void UnpackStringA(StrRef &r, StrBuf &out);
  static void UnpackString(StrRef &r, StrRef &out);
  static void UnpackStringA(StrRef &r, StrRef &out);
};

#endif
