// The generator of the Japanese mapping tables. The tables are not written by
// hand: they are read from the character converters that the machine's C
// library ships (code page 932, EUC-JP and its vendor variant, through
// iconv(3)) and then shaped by a short list of fixed choices: which codes keep
// the JIS X 0208 reference values, which characters map one way only, which
// code wins when several carry one character, and where the vendor rows sit in
// EUC-JP. The result is the C++ source of jptables.inc; a test regenerates it
// and compares it with the committed file.
//
// Everything is returned by value; nothing is kept between calls.

#ifndef VX_I18N_JP_JPTABLEGEN_H
#define VX_I18N_JP_JPTABLEGEN_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jptablegen {

// One table: (key, value) pairs sorted by key, keys unique.
using Table = std::vector<std::pair<uint16_t, uint16_t>>;

struct Tables {
  Table ucsToSjis;  // UCS2toShiftJis
  Table sjisToUcs;  // ShiftJistoUCS2
  Table ucsToEuc;   // UCS2toEUCJP
  Table eucToUcs;   // EUCJPtoUCS2
};

enum Result {
  kOk = 0,
  kNoConverter,  // a needed iconv converter is not installed
  kFailed,       // the converters did not give the expected tables
};

// Builds the four tables. On failure *why says what was missing or wrong.
Result Build(Tables *out, std::string *why);

// The text of jptables.inc for the given tables.
std::string Format(const Tables &t);

}  // namespace jptablegen

#endif
