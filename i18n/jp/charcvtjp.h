// The converters between UTF-8 and the two Japanese multi-byte sets,
// Shift-JIS (code page 932 with the JIS X 0208 reading of five codes) and
// EUC-JP (JIS X 0201 katakana, JIS X 0208 and JIS X 0212 with the code page
// 932 vendor rows). Each character is one lookup in constant tables derived
// from jptables.h; the user-defined areas map to U+E000 to U+E757 by formula.
//
// They follow the CharSetCvt contract: Cvt stops on a character without
// counterpart with ErrNoMapping and the source cursor on its first byte, and
// on a character cut off at the source end, or without room for its whole
// output, with ErrPartialChar and both cursors before it. They keep no state
// about partly converted characters. Made with new, owned by the caller.

#ifndef VX_I18N_JP_CHARCVTJP_H
#define VX_I18N_JP_CHARCVTJP_H

#include "i18n/charcvt.h"

class CharSetCvtUTF8toShiftJis : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;
  // "U+<ucs> -> <code> -> U+<back>", "... -> unknown" for back 0xFFFE.
  void printmap(unsigned short ucs, unsigned short code, unsigned short back) override;
  void printmap(unsigned short ucs, unsigned short code) override;
  // The number of entries of UCS2toShiftJis.
  static int MapCount();
};

class CharSetCvtShiftJistoUTF8 : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;
  // "<code> -> U+<ucs> -> <back>", "... -> unknown" for back 0xFFFE.
  void printmap(unsigned short code, unsigned short ucs, unsigned short back) override;
  void printmap(unsigned short code, unsigned short ucs) override;
  // The number of entries of ShiftJistoUCS2.
  static int MapCount();
};

// EUC-JP codes are printed as text: "%6x" for ASCII and JIS X 0208, "  8e%2x"
// for katakana, "8f%4x" for JIS X 0212 with its EUC bytes.
class CharSetCvtUTF8toEUCJP : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;
  void printmap(unsigned short ucs, unsigned short code, unsigned short back) override;
  void printmap(unsigned short ucs, unsigned short code) override;
  // The number of entries of UCS2toEUCJP.
  static int MapCount();
};

class CharSetCvtEUCJPtoUTF8 : public CharSetCvt {
 public:
  CharSetCvt *Clone() override;
  CharSetCvt *ReverseCvt() override;
  int Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) override;
  void printmap(unsigned short code, unsigned short ucs, unsigned short back) override;
  void printmap(unsigned short code, unsigned short ucs) override;
  // The number of entries of EUCJPtoUCS2.
  static int MapCount();
};

#endif
