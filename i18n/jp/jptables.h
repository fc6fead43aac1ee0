// The four sorted mapping tables of the Japanese converters, generated into
// jptables.cc by jptablegen (docs/japanese-tables.md). Constant data, sorted
// by key without duplicates, searched with CharSetCvt::MapThru.
//
// Keys and values of Shift-JIS codes: a single byte is its own value, a
// two-byte code is lead * 256 + trail. Of EUC-JP codes: ASCII is its own
// value, a katakana 8E xx is xx, a JIS X 0208 character is its two EUC bytes
// (0xA1A1 to 0xFEFE), a JIS X 0212 character 8F xx yy is xxyy - 0x8080.

#ifndef VX_I18N_JP_JPTABLES_H
#define VX_I18N_JP_JPTABLES_H

#include "i18n/charcvt.h"

extern const CharSetCvt::MapEnt UCS2toShiftJis[];  // Unicode -> Shift-JIS
extern const int UCS2toShiftJisCount;
extern const CharSetCvt::MapEnt ShiftJistoUCS2[];  // Shift-JIS -> Unicode
extern const int ShiftJistoUCS2Count;
extern const CharSetCvt::MapEnt UCS2toEUCJP[];  // Unicode -> EUC-JP
extern const int UCS2toEUCJPCount;
extern const CharSetCvt::MapEnt EUCJPtoUCS2[];  // EUC-JP -> Unicode
extern const int EUCJPtoUCS2Count;

#endif
