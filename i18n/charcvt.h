// Converters between UTF-8, the form in which the server keeps text and
// names, and the character sets a client may work in.
//
// A converter translates incrementally between two byte cursors, so callers
// can feed file data through fixed buffers and keep the bytes of a character
// cut off at a buffer's end for the next call; converters never keep such
// bytes themselves. The whole-buffer helpers CvtBuffer and FastCvt serve
// names and values. Converters come from FindCvt, Clone or ReverseCvt and
// belong to whoever asked for them; one object serves one thread at a time.
// The base class is the identity converter.

#ifndef VX_I18N_CHARCVT_H
#define VX_I18N_CHARCVT_H

#include <memory>

class CharSetCvt {
 public:
  // The numbers are part of the client's settings and protocol: keep them.
  enum CharSet {
    CsNone = 0,
    CsUtf8 = 1,
    CsIso8859_1 = 2,
    CsUtf16 = 3,
    CsShiftJis = 4,
    CsEucJp = 5,
    CsWinAnsi = 6,
    CsWinOem = 7,
    CsMacRoman = 8,
  };
  enum { CsCount = 9 };

  // Values of LastErr().
  enum {
    ErrNone = 0,
    ErrNoMapping = 1,    // the source cursor stopped on a character without counterpart
    ErrPartialChar = 2,  // the source ends inside a character, or no room for the next one
  };

  // One pair of a reverse table, sorted by key for MapThru.
  struct MapEnt {
    unsigned short key;
    unsigned short value;
  };

  // MapThru's answer for a key that is not in the table; also marks a byte
  // without a character in the forward tables.
  static const unsigned short kUnmapped = 0xFFFC;

  CharSetCvt() = default;
  CharSetCvt(const CharSetCvt &) = delete;
  CharSetCvt &operator=(const CharSetCvt &) = delete;

  virtual ~CharSetCvt();

  // A new converter of the same class and direction with fresh state.
  virtual CharSetCvt *Clone();
  // A new converter for the opposite direction.
  virtual CharSetCvt *ReverseCvt();

  // Converts from *sourcestart up to sourceend into *targetstart up to
  // targetend and advances both cursors past what was converted. Stops at
  // either end or at a character it cannot convert, which LastErr() then
  // tells; the cursors never pass a character that was not converted whole.
  // Writes no terminator. Always returns 0. Call ResetErr() before.
  virtual int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend);

  virtual int LastErr() const { return lastErr; }
  virtual void ResetErr() { lastErr = ErrNone; }

  // The whole conversion of len bytes in a new array (the caller's, freed
  // with delete[]) followed by two zero bytes; its length without them goes
  // to *retlen when retlen is not null. Null when the text has a character
  // without mapping or ends inside one.
  virtual char *CvtBuffer(const char *text, int len, int *retlen);

  // As CvtBuffer, but the result lives in this converter's own buffer and
  // stays valid until the next FastCvt call or the converter's destruction.
  virtual char *FastCvt(const char *text, int len, int *retlen);

  // Debugging aids: print a mapping and its way back (0xFFFE as the third
  // value for none), or one mapping, on standard output.
  virtual void printmap(unsigned short from, unsigned short to, unsigned short back);
  virtual void printmap(unsigned short from, unsigned short to);

  // The number of a character-set name (exact, case-sensitive), or -1.
  static int Lookup(const char *name);
  // The name of a character-set number, or null for one out of range.
  static const char *Name(int charSet);

  // A new converter from one set to another, owned by the caller, or null
  // when there is none for the pair. One side must be UTF-8, or both equal.
  static CharSetCvt *FindCvt(int from, int to);

  // Binary search of a reverse table of count entries sorted by key: the
  // value stored for key, or dflt when the key is absent.
  static unsigned short MapThru(unsigned short key, const MapEnt *table, int count, unsigned short dflt);

 protected:
  // UTF-8 to a single-byte set whose bytes from 0x80 up are all listed in
  // the reverse table, and back with the forward table of those 128 bytes.
  void CvtUTF8toSimple(const MapEnt *table, int count, const char **sourcestart, const char *sourceend,
                       char **targetstart, char *targetend);
  void CvtSimpletoUTF8(const unsigned short *table, const char **sourcestart, const char *sourceend,
                       char **targetstart, char *targetend);

  int lastErr = ErrNone;

 private:
  std::unique_ptr<char[]> fastBuf;
  int fastSize = 0;
};

class CharSetCvtUTF816 : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;
};

class CharSetCvtUTF168 : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;

  // Cvt takes a high surrogate that ends its input for one without a
  // partner. A caller feeding a stream in pieces converts [s, PairSafeEnd)
  // and keeps the rest (a final high surrogate, and an odd byte after it)
  // for the next piece, until the stream ends.
  static const char *PairSafeEnd(const char *s, const char *end);
};

class CharSetCvtUTF8to8859_1 : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;
};

class CharSetCvt8859_1toUTF8 : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;
};

class CharSetCvtUTF8toWINANSI : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;
};

class CharSetCvtWINANSItoUTF8 : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;
};

// The tables are those of code page 437 whatever codePage says; the field
// records which code page the client asked for.
class CharSetCvtUTF8toWINCP : public CharSetCvt {
 public:
  explicit CharSetCvtUTF8toWINCP(int cp) : codePage(cp) {}
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;

  int codePage;
};

class CharSetCvtWINCPtoUTF8 : public CharSetCvt {
 public:
  explicit CharSetCvtWINCPtoUTF8(int cp) : codePage(cp) {}
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;

  int codePage;
};

class CharSetCvtUTF8toMACROMAN : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;
};

class CharSetCvtMACROMANtoUTF8 : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;
};

#endif
