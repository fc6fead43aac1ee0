// Counted byte strings. `StrPtr` is a view (pointer and length, owns nothing);
// `StrRef` is a view onto memory somebody else owns and must outlive it;
// `StrBuf` owns a growable buffer and always keeps a zero byte after its
// `len` bytes; `StrNum` holds the decimal text of an integer in itself.
//
// No character set is assumed: every length counts bytes. The fields `data`
// and `len` are public so that low-level code (packing, parsing, transports)
// can walk them; keep them consistent. Empty buffers share the static byte
// `StrBuf::nullStrBuf`, which is never written or freed.

#ifndef VX_SUPPORT_STRBUF_H
#define VX_SUPPORT_STRBUF_H

#include <cstring>

class StrPtr {
 public:
  char *Text() const { return data; }
  char *Value() const { return data; }
  unsigned char *UText() const { return reinterpret_cast<unsigned char *>(data); }
  int Length() const { return len; }
  char *End() const { return data + len; }
  char operator[](int i) const { return data[i]; }

  // Decimal value of the leading digits (optional "-"), 0 for none.
  int Atoi() const;

  // Exact byte comparison of the counted contents.
  bool operator==(const StrPtr &o) const { return len == o.len && std::memcmp(data, o.data, len) == 0; }
  bool operator!=(const StrPtr &o) const { return !(*this == o); }
  bool operator==(const char *s) const;
  bool operator!=(const char *s) const { return !(*this == s); }

  char *data;
  int len;

 protected:
  static char emptyText[1];
  constexpr StrPtr() : data(emptyText), len(0) {}
  constexpr StrPtr(char *d, int l) : data(d), len(l) {}
};

class StrRef : public StrPtr {
 public:
  constexpr StrRef() {}
  StrRef(const char *s) { Set(s); }
  StrRef(const char *s, int l) { Set(s, l); }
  StrRef(const StrPtr &s) { Set(&s); }
  StrRef(const StrRef &s) = default;
  StrRef &operator=(const StrRef &s) = default;
  StrRef &operator=(const StrPtr &s) {
    Set(&s);
    return *this;
  }
  StrRef &operator=(const char *s) {
    Set(s);
    return *this;
  }

  // The text is viewed, never written through; it must outlive the view.
  void Set(const char *s) { Set(s, static_cast<int>(std::strlen(s))); }
  void Set(const char *s, int l) {
    data = const_cast<char *>(s);
    len = l;
  }
  void Set(const StrPtr *s) { Set(s->data, s->len); }
  void Set(const StrPtr &s) { Set(s.data, s.len); }

  // The empty name and the empty value used throughout.
  static StrRef null;
};

class StrBuf : public StrPtr {
 public:
  StrBuf() { StringInit(); }
  StrBuf(const StrBuf &s) : StrPtr() {
    StringInit();
    Set(&s);
  }
  explicit StrBuf(const StrPtr &s) {
    StringInit();
    Set(&s);
  }
  explicit StrBuf(const char *s) {
    StringInit();
    Set(s);
  }
  ~StrBuf() { Release(); }

  StrBuf &operator=(const StrBuf &s) {
    Set(&s);
    return *this;
  }
  StrBuf &operator=(const StrPtr &s) {
    Set(&s);
    return *this;
  }
  StrBuf &operator=(const char *s) {
    Set(s);
    return *this;
  }

  // Makes this the shared empty buffer (without freeing any storage).
  void StringInit() {
    data = nullStrBuf;
    len = 0;
    capacity = 0;
  }
  // Empties the contents; the storage is kept for reuse.
  void Clear();
  // Frees the storage and becomes the shared empty buffer.
  void Reset() {
    Release();
    StringInit();
  }

  void Set(const char *s) {
    len = 0;
    Append(s);
  }
  void Set(const char *s, int l) {
    len = 0;
    Append(s, l);
  }
  void Set(const StrPtr *s);
  void Set(const StrPtr &s) { Set(&s); }

  void Append(const char *s);
  void Append(const char *s, int l);
  void Append(const StrPtr *s) { Append(s->data, s->len); }
  void Append(const StrPtr &s) { Append(s.data, s.len); }

  StrBuf &operator<<(const char *s) {
    Append(s);
    return *this;
  }
  StrBuf &operator<<(const StrPtr &s) {
    Append(&s);
    return *this;
  }
  StrBuf &operator<<(const StrPtr *s) {
    Append(s);
    return *this;
  }
  StrBuf &operator<<(int v);

  // Raises `len` by n and returns the first of the n new bytes. No
  // terminator is written: callers that need one use Terminate().
  char *Alloc(int n);
  // The terminate idiom: Alloc(1), store a zero, lower `len` again.
  void Terminate() {
    *Alloc(1) = 0;
    --len;
  }
  // Sets `len` within the current storage (after filling bytes from
  // Alloc); the caller terminates if it needs to.
  void SetLength(int l) { len = l; }

  // Enlarges the storage to at least `len` bytes (the caller has raised
  // `len` already), keeping the first `keep` bytes.
  void Grow(int keep);

  int Capacity() const { return capacity; }

  static char nullStrBuf[1];

  int capacity;

 private:
  // Raw: the inherited view pointer is the storage, or the shared empty byte.
  void Release() {
    if (data != nullStrBuf) delete[] data;
  }
};

class StrNum : public StrPtr {
 public:
  StrNum() { Set(0); }
  explicit StrNum(int v) { Set(v); }
  StrNum(const StrNum &o) : StrPtr() { Set(o); }
  StrNum &operator=(const StrNum &o) {
    Set(o);
    return *this;
  }

  // Writes the decimal form right-aligned into the internal array.
  void Set(int v);

 private:
  void Set(const StrNum &o) {
    std::memcpy(buf, o.buf, sizeof buf);
    data = buf + (o.data - o.buf);
    len = o.len;
  }
  char buf[24];
};

#endif
