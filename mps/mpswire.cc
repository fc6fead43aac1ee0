#include "mps/mpswire.h"

#include <cstring>
#include <vector>

#include "mps/mpserror.h"
#include "mps/mpsobj.h"

namespace mps {

namespace {

const char kCall[] = "call";
const char kAnswer[] = "answer";
const char kError[] = "error";
const char kOutOfMemory[] = "out of memory";

// Appends to a string owned by the caller. Size is judged on that whole string, so the four prefix
// bytes of a frame, or anything already in it, count towards kMaxMessage.
class Writer {
 public:
  explicit Writer(std::string *out) : out_(out) {}

  bool Value(const mpsObj *v, int depth);
  // Most significant byte first, whatever the byte order of the host: 258 gives 00 00 01 02.
  void U32(uint32_t v) {
    char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out_->append(b, 4);
  }
  void Double(double d) {
    // The bit pattern is copied, not converted, and its high word goes first: 1.0 becomes 3FF00000
    // 00000000.
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    U32(uint32_t(bits >> 32));
    U32(uint32_t(bits));
  }
  // XDR string or opaque: length, bytes, zero padding to a multiple of 4.
  void Bytes(const void *p, size_t n) {
    U32(uint32_t(n));
    out_->append(static_cast<const char *>(p), n);
    // The outer remainder turns a padding of 4 into 0: 5 bytes get 3 zeros, 8 bytes get none.
    out_->append((4 - n % 4) % 4, '\0');
  }
  void Text(const char *s) { Bytes(s, strlen(s)); }
  // Checked after appending, so the string may overshoot by one item before the failure is
  // noticed.
  bool Fits() {
    if (out_->size() <= kMaxMessage) return true;
    err = Format("message over %zu bytes", kMaxMessage);
    return false;
  }

  std::string err;

 private:
  bool List(const mpsObj *v, int depth);
  std::string *out_;
};

// Walks the list twice, because the count precedes the elements on the wire. The first pass also
// refuses an improper list before any of its bytes are written. A cycle through car is not seen by
// the count but runs into the depth limit.
bool Writer::List(const mpsObj *v, int depth) {
  if (depth >= kMaxDepth) {
    err = Format("lists nested deeper than %d", kMaxDepth);
    return false;
  }
  // Counting also stops a cyclic list: no message could hold it.
  size_t count = 0;
  for (const mpsObj *c = v; c; c = c->u.cell.cdr) {
    if (c->type != MPS_CELL) {
      err = "improper list";
      return false;
    }
    // Every element takes at least its 4-byte tag, so more than 4194304 of them cannot fit in
    // 16777216 bytes.
    if (++count > kMaxMessage / 4) {
      err = Format("message over %zu bytes", kMaxMessage);
      return false;
    }
  }
  U32(kTagList);
  U32(uint32_t(count));
  for (const mpsObj *c = v; c; c = c->u.cell.cdr) {
    if (!Value(c->u.cell.car, depth + 1)) return false;
  }
  return true;
}

bool Writer::Value(const mpsObj *v, int depth) {
  if (!v) {
    U32(kTagNil);
    return Fits();
  }
  switch (v->type) {
    case MPS_CELL:
      if (!List(v, depth)) return false;
      break;
    case MPS_INT:
      U32(kTagInt);
      // Negative numbers travel as two's complement, -1 as FFFFFFFF, and the Reader casts back
      // through int32_t.
      U32(uint32_t(v->u.i));
      break;
    case MPS_DOUBLE:
      U32(kTagDouble);
      Double(v->u.d);
      break;
    case MPS_STRING:
    case MPS_SYMBOL:
      U32(v->type == MPS_STRING ? kTagString : kTagSymbol);
      Text(v->u.s);
      break;
    case MPS_INT_ARRAY:
      U32(kTagIntArray);
      U32(uint32_t(v->u.ia.n));
      // Testing Fits on each turn stops a huge array soon after it crosses the limit; the Fits at
      // the end of the method then returns the failure.
      for (int i = 0; i < v->u.ia.n && Fits(); ++i) U32(uint32_t(v->u.ia.v[i]));
      break;
    case MPS_DOUBLE_ARRAY:
      U32(kTagDoubleArray);
      U32(uint32_t(v->u.da.n));
      for (int i = 0; i < v->u.da.n && Fits(); ++i) Double(v->u.da.v[i]);
      break;
    case MPS_BYTE_ARRAY:
      U32(kTagByteArray);
      Bytes(v->u.ba.v, size_t(v->u.ba.n));
      break;
    case MPS_STRING_ARRAY:
      U32(kTagStringArray);
      U32(uint32_t(v->u.sa.n));
      for (int i = 0; i < v->u.sa.n && Fits(); ++i) Text(v->u.sa.v[i]);
      break;
    default:
      err = Format("unknown object type %d", v->type);
      return false;
  }
  return Fits();
}

class Reader {
 public:
  Reader(const unsigned char *p, size_t n) : p_(p), end_(p + n) {}

  bool Value(mpsObj **out, int depth);
  bool U32(uint32_t *v) {
    if (Left() < 4) return Truncated();
    *v = uint32_t(p_[0]) << 24 | uint32_t(p_[1]) << 16 | uint32_t(p_[2]) << 8 | p_[3];
    p_ += 4;
    return true;
  }
  // A string or symbol body: no zero byte inside, since our texts end at one.
  bool Text(std::string *s);
  bool Expect(uint32_t tag, const char *what) {
    uint32_t t;
    if (!U32(&t)) return false;
    if (t == tag) return true;
    err = Format("expected %s, found tag %u", what, t);
    return false;
  }
  // A value the constructors could not make.
  bool Made(const mpsObj *v) {
    if (v) return true;
    err = kOutOfMemory;
    return false;
  }
  bool AtEnd() {
    if (p_ == end_) return true;
    err = Format("%zu bytes after the value", Left());
    return false;
  }

  std::string err;

 private:
  size_t Left() const { return size_t(end_ - p_); }
  bool Truncated() {
    err = "message truncated";
    return false;
  }
  // Refuses a count of items of at least unit bytes each that cannot fit in
  // what is left, before anything is allocated for them.
  bool Count(uint32_t *n, size_t unit) {
    if (!U32(n)) return false;
    // Dividing avoids the overflow that multiplying the count could cause: with 40 bytes left and
    // a unit of 8, at most 5 items pass. The INT32_MAX bound keeps the later casts to int exact.
    if (*n > INT32_MAX || size_t(*n) > Left() / unit) {
      err = Format("count %u larger than the message", *n);
      return false;
    }
    return true;
  }
  bool Opaque(const unsigned char **data, uint32_t *n);
  bool Double(double *d) {
    uint32_t hi, lo;
    if (!U32(&hi) || !U32(&lo)) return false;
    uint64_t bits = uint64_t(hi) << 32 | lo;
    memcpy(d, &bits, sizeof bits);
    return true;
  }
  bool List(mpsObj **out, int depth);

  const unsigned char *p_;
  const unsigned char *end_;
};

bool Reader::Opaque(const unsigned char **data, uint32_t *n) {
  if (!Count(n, 1)) return false;
  // Rounds up to a multiple of 4, 5 becoming 8. Count covered only the data bytes, so the padding
  // needs the second check.
  size_t padded = (size_t(*n) + 3) & ~size_t(3);
  if (padded > Left()) return Truncated();
  *data = p_;
  p_ += padded;
  return true;
}

bool Reader::Text(std::string *s) {
  const unsigned char *data;
  uint32_t n;
  if (!Opaque(&data, &n)) return false;
  if (memchr(data, 0, n)) {
    err = "string holds a zero byte";
    return false;
  }
  s->assign(reinterpret_cast<const char *>(data), n);
  return true;
}

bool Reader::List(mpsObj **out, int depth) {
  if (depth >= kMaxDepth) {
    err = Format("lists nested deeper than %d", kMaxDepth);
    return false;
  }
  uint32_t n;
  if (!Count(&n, 4)) return false;
  mps::ListBuilder list;
  for (uint32_t i = 0; i < n; ++i) {
    mpsObj *elem;
    if (!Value(&elem, depth + 1) || !list.Add(elem)) {
      if (list.failed) {
        mpsFree(elem);
        err = kOutOfMemory;
      }
      mpsFree(list.head);
      return false;
    }
  }
  *out = list.head;
  return true;
}

bool Reader::Value(mpsObj **out, int depth) {
  *out = nullptr;
  uint32_t tag, n;
  std::string s;
  if (!U32(&tag)) return false;
  switch (tag) {
    case kTagNil:
      return true;
    case kTagList:
      return List(out, depth);
    case kTagInt: {
      uint32_t v;
      if (!U32(&v)) return false;
      *out = mpsMakeInt(int32_t(v));
      return Made(*out);
    }
    case kTagDouble: {
      double d;
      if (!Double(&d)) return false;
      *out = mpsMakeDouble(d);
      return Made(*out);
    }
    case kTagString:
    case kTagSymbol:
      if (!Text(&s)) return false;
      *out = tag == kTagString ? mpsMakeString(s.c_str()) : mpsMakeSymbol(s.c_str());
      return Made(*out);
    case kTagIntArray: {
      if (!Count(&n, 4)) return false;
      std::vector<int> v(n);
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t x = 0;
        U32(&x);  // cannot fail: Count checked the bytes
        v[i] = int32_t(x);
      }
      *out = mpsMakeIntArray(int(n), v.data());
      return Made(*out);
    }
    case kTagDoubleArray: {
      if (!Count(&n, 8)) return false;
      std::vector<double> v(n);
      for (uint32_t i = 0; i < n; ++i) Double(&v[i]);
      *out = mpsMakeDoubleArray(int(n), v.data());
      return Made(*out);
    }
    case kTagByteArray: {
      const unsigned char *data;
      if (!Opaque(&data, &n)) return false;
      *out = mpsMakeByteArray(int(n), data);
      return Made(*out);
    }
    case kTagStringArray: {
      if (!Count(&n, 4)) return false;
      std::vector<std::string> texts(n);
      std::vector<const char *> ptrs(n);
      for (uint32_t i = 0; i < n; ++i) {
        if (!Text(&texts[i])) return false;
        ptrs[i] = texts[i].c_str();
      }
      *out = mpsMakeStringArray(int(n), ptrs.data());
      return Made(*out);
    }
    default:
      err = Format("unknown type tag %u", tag);
      return false;
  }
}

// The first four bytes must already be reserved and are not counted: a frame of 304 bytes gets
// 300, stored as 00 00 01 2C.
void PutLength(std::string *frame) {
  uint32_t n = uint32_t(frame->size() - 4);
  (*frame)[0] = char(n >> 24);
  (*frame)[1] = char(n >> 16);
  (*frame)[2] = char(n >> 8);
  (*frame)[3] = char(n);
}

}  // namespace

bool EncodeValue(const mpsObj *value, std::string *out, std::string *err) {
  Writer w(out);
  if (w.Value(value, 0)) return true;
  *err = w.err;
  return false;
}

bool DecodeValue(const unsigned char *data, size_t n, mpsObj **value, std::string *err) {
  Reader r(data, n);
  *value = nullptr;
  // Both must hold: a well-formed value with bytes after it is refused, and then released below.
  if (r.Value(value, 0) && r.AtEnd()) return true;
  mpsFree(*value);
  *value = nullptr;
  *err = r.err;
  return false;
}

// The outer list is written by hand, so the depth of the arguments starts at 0, just as
// DecodeMessage reads them. On failure the frame holds a partial message without its length and
// must not be sent.
bool EncodeCall(const char *procedure, const mpsObj *args, std::string *frame, std::string *err) {
  frame->assign(4, '\0');
  Writer w(frame);
  w.U32(kTagList);
  w.U32(3);
  w.U32(kTagSymbol);
  w.Text(kCall);
  w.U32(kTagString);
  w.Text(procedure);
  // Null arguments pass and are written as nil, which DecodeMessage accepts as a call without
  // arguments.
  if (args && args->type != MPS_CELL) {
    *err = "the arguments must be a list";
    return false;
  }
  if (!w.Value(args, 0)) {
    *err = w.err;
    return false;
  }
  PutLength(frame);
  return true;
}

bool EncodeAnswer(const mpsObj *value, std::string *frame, std::string *err) {
  frame->assign(4, '\0');
  Writer w(frame);
  w.U32(kTagList);
  w.U32(2);
  w.U32(kTagSymbol);
  w.Text(kAnswer);
  if (!w.Value(value, 0)) {
    *err = w.err;
    return false;
  }
  PutLength(frame);
  return true;
}

std::string EncodeErrorAnswer(const std::string &text) {
  std::string frame(4, '\0');
  Writer w(&frame);
  w.U32(kTagList);
  w.U32(2);
  w.U32(kTagSymbol);
  w.Text(kError);
  w.U32(kTagString);
  // Our own texts are short; a zero byte would end the text early anyway.
  w.Bytes(text.data(), strnlen(text.data(), text.size()));
  PutLength(&frame);
  return frame;
}

bool DecodeMessage(const unsigned char *data, size_t n, Message *msg, std::string *err) {
  Reader r(data, n);
  msg->value = nullptr;
  uint32_t count;
  std::string kind;
  bool ok = r.Expect(kTagList, "a message list") && r.U32(&count) &&
            r.Expect(kTagSymbol, "the message kind") && r.Text(&kind);
  if (ok) {
    if (kind == kCall && count == 3) {
      msg->kind = MessageKind::kCall;
      ok = r.Expect(kTagString, "the procedure name") && r.Text(&msg->text) && r.Value(&msg->value, 0);
      if (ok && msg->value && msg->value->type != MPS_CELL) {
        r.err = "the arguments are not a list";
        ok = false;
      }
    } else if (kind == kAnswer && count == 2) {
      msg->kind = MessageKind::kAnswer;
      ok = r.Value(&msg->value, 0);
    } else if (kind == kError && count == 2) {
      msg->kind = MessageKind::kError;
      ok = r.Expect(kTagString, "the error text") && r.Text(&msg->text);
    } else {
      r.err = Format("unknown message \"%s\" of %u elements", kind.c_str(), count);
      ok = false;
    }
  }
  if (ok && r.AtEnd()) return true;
  mpsFree(msg->value);
  msg->value = nullptr;
  // Running out of memory says nothing about the message.
  *err = r.err == kOutOfMemory ? r.err : "malformed message: " + r.err;
  return false;
}

// Takes nothing out of the buffer; the caller removes the 4 prefix bytes and the payload. *length
// is set as soon as the prefix is in, even when the result is 0.
int FrameReady(const std::string &buffer, size_t *length, std::string *err) {
  if (buffer.size() < 4) return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(buffer.data());
  size_t n = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
  // Refused on the prefix alone, before the announced bytes are waited for.
  if (n > kMaxMessage) {
    *err = Format("message of %zu bytes is over the limit of %zu", n, kMaxMessage);
    return -1;
  }
  *length = n;
  // With 10 bytes buffered, a length of 6 is ready and 7 is not; a length of 0 is ready at once.
  // The subtraction cannot wrap, since 4 bytes are known to be there.
  return buffer.size() - 4 >= n ? 1 : 0;
}

}  // namespace mps
