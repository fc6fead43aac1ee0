// The fixed mapping tables of the single-byte converters. A forward table
// gives the Unicode value of each byte from 0x80 up (kUnmapped for a byte
// without a character); a reverse table holds the same pairs sorted by
// Unicode value for MapThru. Constant data, shared by all converters.

#ifndef VX_I18N_CVTTABLES_H
#define VX_I18N_CVTTABLES_H

#include "i18n/charcvt.h"

// Code page 1252 differs from ISO 8859-1 only in bytes 0x80 to 0x9F.
extern const unsigned short WinAnsitoUCS2[32];
extern const CharSetCvt::MapEnt UCS2toWinAnsi[27];

// Code page 437.
extern const unsigned short WinOemtoUCS2[128];
extern const CharSetCvt::MapEnt UCS2toWinOem[128];

// Mac OS Roman in its current form (0xDB is the euro sign, 0xF0 the
// private-use Apple logo).
extern const unsigned short MacRomantoUCS2[128];
extern const CharSetCvt::MapEnt UCS2toMacRoman[128];

#endif
