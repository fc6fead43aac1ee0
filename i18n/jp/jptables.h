// The four sorted mapping tables of the Japanese converters, generated into
// jptables.inc by jptablegen (docs/japanese-tables.md). Constant data, sorted
// by key without duplicates; a key that is absent has no mapping. They are
// constant expressions so that the converters can derive their direct
// indexes from them at compile time.
//
// Keys and values of Shift-JIS codes: a single byte is its own value, a
// two-byte code is lead * 256 + trail. Of EUC-JP codes: ASCII is its own
// value, a katakana 8E xx is xx, a JIS X 0208 character is its two EUC bytes
// (0xA1A1 to 0xFEFE), a JIS X 0212 character 8F xx yy is xxyy - 0x8080.
//
//   UCS2toShiftJis  Unicode -> Shift-JIS
//   ShiftJistoUCS2  Shift-JIS -> Unicode
//   UCS2toEUCJP     Unicode -> EUC-JP
//   EUCJPtoUCS2     EUC-JP -> Unicode
// each with its entry count in <name>Count.

#ifndef VX_I18N_JP_JPTABLES_H
#define VX_I18N_JP_JPTABLES_H

#include "i18n/charcvt.h"
#include "i18n/jp/jptables.inc"

#endif
