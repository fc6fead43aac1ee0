#include "i18n/jp/jptablegen.h"

#include <iconv.h>

#include <cstdio>
#include <map>

namespace jptablegen {

namespace {

// The table sizes that the choices below must give; any other count means a
// converter changed or a rule was misapplied.
const size_t kUcsToSjisCount = 7497;
const size_t kSjisToUcsCount = 7887;
const size_t kUcsToEucCount = 13279;
const size_t kEucToUcsCount = 13671;

// Decodes one character of a multi-byte encoding to its Unicode value.
class Decoder {
 public:
  Decoder() = default;
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;
  ~Decoder() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }

  bool Open(const char *charset) {
    name_ = charset;
    cd_ = iconv_open("UTF-32LE", charset);
    return cd_ != reinterpret_cast<iconv_t>(-1);
  }
  const std::string &Name() const { return name_; }

  // True when the bytes are exactly one character of the BMP.
  bool One(const unsigned char *bytes, size_t n, uint16_t *ucs) {
    char in[4];
    for (size_t i = 0; i < n; i++) in[i] = static_cast<char>(bytes[i]);
    unsigned char out[16];
    char *ip = in;
    char *op = reinterpret_cast<char *>(out);
    size_t inLeft = n, outLeft = sizeof(out);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1)) return false;
    if (inLeft != 0 || sizeof(out) - outLeft != 4) return false;
    uint32_t v = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
    if (v > 0xFFFF) return false;
    *ucs = static_cast<uint16_t>(v);
    return true;
  }

 private:
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
  std::string name_;
};

// Builds the Unicode-keyed inverse of a code-keyed table: where several codes
// carry one character, the code of the lowest rank wins. Two codes of the same
// rank for one character would be a choice the rules do not make: an error.
class Inverter {
 public:
  bool Add(uint16_t ucs, uint16_t code, int rank, std::string *why) {
    auto it = best_.find(ucs);
    if (it == best_.end()) {
      best_[ucs] = {code, rank};
    } else if (rank < it->second.rank) {
      it->second = {code, rank};
    } else if (rank == it->second.rank) {
      *why = Hex("U+%04X has two codes of one family: ", ucs) + Hex("%04X", it->second.code) +
             Hex(" and %04X", code);
      return false;
    }
    return true;
  }

  // A mapping that goes one way only: the character must not have a code yet.
  bool AddOneWay(uint16_t ucs, uint16_t code, std::string *why) {
    if (best_.count(ucs)) {
      *why = Hex("one-way U+%04X already has a code", ucs);
      return false;
    }
    best_[ucs] = {code, 0};
    return true;
  }

  Table Result() const {
    Table t;
    for (const auto &e : best_) t.push_back({e.first, e.second.code});
    return t;
  }

  static std::string Hex(const char *fmt, unsigned v) {
    char buf[64];
    snprintf(buf, sizeof(buf), fmt, v);
    return buf;
  }

 private:
  struct Choice {
    uint16_t code;
    int rank;
  };
  std::map<uint16_t, Choice> best_;
};

// The single bytes 0xA0 and 0xFD to 0xFF of the code page 932 family, which
// its standard table leaves out, carry the first four private-use characters.
const uint16_t kExtraSingles[][2] = {{0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

// Shift-JIS codes that keep the JIS X 0208 reference value instead of the
// code page 932 one (wave dash, double vertical line, minus, cent, pound).
const uint16_t kSjisJisForms[] = {0x8160, 0x8161, 0x817C, 0x8191, 0x8192};

// Characters that Shift-JIS writes but never reads back: the yen sign and
// overline onto their ASCII places, the not sign onto the JIS one, and the
// code page 932 forms of the five codes above.
const uint16_t kSjisOneWay[][2] = {{0x00A5, 0x5C},   {0x203E, 0x7E},   {0x00AC, 0x81CA}, {0x2225, 0x8161},
                                   {0xFF0D, 0x817C}, {0xFF5E, 0x8160}, {0xFFE0, 0x8191}, {0xFFE1, 0x8192}};

// The same for EUC-JP; here the broken bar goes to the JIS X 0212 code that
// now reads as its full-width form.
const uint16_t kEucOneWay[][2] = {{0x00A5, 0x5C},   {0x203E, 0x7E},   {0x00A6, 0x2243},
                                  {0x00AC, 0xA2CC}, {0xFFE0, 0xA1F1}, {0xFFE1, 0xA1F2}};

// Which of several Shift-JIS codes for one character is written: JIS X 0208
// first, then the NEC row 13, then the IBM rows, last their NEC-selected copy.
int SjisRank(uint16_t code) {
  unsigned lead = code >> 8;
  if (lead == 0x87) return 1;
  if (lead >= 0xFA && lead <= 0xFC) return 2;
  if (lead == 0xED || lead == 0xEE) return 3;
  return 0;
}

// The same order for EUC-JP codes (see the key forms in jptables.h): ASCII,
// then JIS X 0208 with the katakana, row 13, standard JIS X 0212, its IBM rows
// 83 and 84, and last the IBM rows 89 to 92 of JIS X 0208.
int EucRank(uint16_t key) {
  if (key < 0x80) return 0;
  if (key <= 0xFF) return 1;
  if (key < 0x8000) return key >= 0x7300 ? 4 : 3;
  unsigned lead = key >> 8;
  if (lead == 0xAD) return 2;
  if (lead >= 0xF9 && lead <= 0xFC) return 5;
  return 1;
}

// The JIS row and cell bytes (0x21 to 0x7E each) of a two-byte Shift-JIS code.
uint16_t SjisToJis(uint16_t code) {
  unsigned s1 = code >> 8, s2 = code & 0xFF;
  unsigned j1 = ((s1 - (s1 >= 0xE0 ? 0xB0 : 0x70)) << 1) - (s2 < 0x9F ? 1 : 0);
  unsigned j2 = s2 < 0x9F ? s2 - (s2 >= 0x80 ? 0x20 : 0x1F) : s2 - 0x7E;
  return static_cast<uint16_t>(j1 << 8 | j2);
}

bool IsSjisLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool OpenAll(Decoder *cp932, Decoder *euc, Decoder *eucms, std::string *why) {
  if (!cp932->Open("CP932")) {
    *why = "iconv has no CP932 converter";
  } else if (!euc->Open("EUC-JP")) {
    *why = "iconv has no EUC-JP converter";
  } else if (!eucms->Open("EUC-JP-MS")) {
    *why = "iconv has no EUC-JP-MS converter";
  } else {
    return true;
  }
  return false;
}

// ShiftJistoUCS2: code page 932 without its user-defined rows (leads 0xF0 to
// 0xF9, mapped by formula instead), with the extra single bytes and the five
// JIS X 0208 reference values taken from the EUC-JP converter.
bool BuildSjis(Decoder *cp932, Decoder *euc, std::map<uint16_t, uint16_t> *fwd, std::string *why) {
  uint16_t ucs;
  for (unsigned b = 0x20; b <= 0xFF; b++) {
    unsigned char c = static_cast<unsigned char>(b);
    if (!IsSjisLead(b) && cp932->One(&c, 1, &ucs)) (*fwd)[b] = ucs;
  }
  for (const auto &e : kExtraSingles) (*fwd)[e[0]] = e[1];
  for (unsigned lead = 0x81; lead <= 0xFC; lead++) {
    if (!IsSjisLead(lead) || (lead >= 0xF0 && lead <= 0xF9)) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; trail++) {
      unsigned char c[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      if (trail != 0x7F && cp932->One(c, 2, &ucs)) (*fwd)[lead << 8 | trail] = ucs;
    }
  }
  for (uint16_t code : kSjisJisForms) {
    uint16_t jis = SjisToJis(code);
    unsigned char c[2] = {static_cast<unsigned char>((jis >> 8) | 0x80),
                          static_cast<unsigned char>((jis & 0xFF) | 0x80)};
    if (!euc->One(c, 2, &ucs)) {
      *why = Inverter::Hex("EUC-JP does not read the JIS form of %04X", code);
      return false;
    }
    (*fwd)[code] = ucs;
  }
  return true;
}

// EUCJPtoUCS2: the published EUC-JP mapping with the code page 932 vendor
// characters placed in free JIS rows, keyed as described in jptables.h.
bool BuildEuc(Decoder *cp932, Decoder *euc, Decoder *eucms, std::map<uint16_t, uint16_t> *fwd,
              std::string *why) {
  uint16_t ucs;
  for (unsigned b = 0x20; b <= 0x7E; b++) (*fwd)[b] = static_cast<uint16_t>(b);
  for (unsigned b = 0xA1; b <= 0xDF; b++) {
    unsigned char c[2] = {0x8E, static_cast<unsigned char>(b)};
    if (euc->One(c, 2, &ucs)) (*fwd)[b] = ucs;
  }
  for (const auto &e : kExtraSingles) (*fwd)[e[0]] = e[1];
  for (unsigned r = 0xA1; r <= 0xFE; r++) {
    for (unsigned c = 0xA1; c <= 0xFE; c++) {
      unsigned char b2[2] = {static_cast<unsigned char>(r), static_cast<unsigned char>(c)};
      if (euc->One(b2, 2, &ucs)) (*fwd)[r << 8 | c] = ucs;
      unsigned char b3[3] = {0x8F, static_cast<unsigned char>(r), static_cast<unsigned char>(c)};
      if (euc->One(b3, 3, &ucs)) (*fwd)[(r << 8 | c) - 0x8080] = ucs;
    }
  }
  // The published JIS X 0212 mapping reads 0x2237 as the ASCII tilde, which
  // leaves the full-width tilde without an EUC-JP code; the C library reads it
  // as the full-width form.
  (*fwd)[0x2237] = 0x007E;
  // The not sign and the broken bar read as their full-width forms, as in
  // code page 932; the vendor converter already reads them so.
  const unsigned char notSign[2] = {0xA2, 0xCC}, brokenBar[3] = {0x8F, 0xA2, 0xC3};
  if (!eucms->One(notSign, 2, &ucs)) {
    *why = "EUC-JP-MS does not read A2 CC";
    return false;
  }
  (*fwd)[0xA2CC] = ucs;
  if (!eucms->One(brokenBar, 3, &ucs)) {
    *why = "EUC-JP-MS does not read 8F A2 C3";
    return false;
  }
  (*fwd)[0x2243] = ucs;
  // Code page 932 rows 0x87 (NEC row 13) and 0xED, 0xEE (the NEC-selected IBM
  // extensions) go to the JIS rows their Shift-JIS codes name: 13 and 89 to 92.
  for (unsigned lead : {0x87u, 0xEDu, 0xEEu}) {
    for (unsigned trail = 0x40; trail <= 0xFC; trail++) {
      unsigned char c[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      if (trail == 0x7F || !cp932->One(c, 2, &ucs)) continue;
      uint16_t key = SjisToJis(static_cast<uint16_t>(lead << 8 | trail)) | 0x8080;
      if (fwd->count(key)) {
        *why = Inverter::Hex("vendor code lands on the used EUC code %04X", key);
        return false;
      }
      (*fwd)[key] = ucs;
    }
  }
  // The IBM extensions once more in JIS X 0212 rows 83 and 84, where only the
  // vendor EUC-JP converter has them.
  for (unsigned key = 0x7373; key <= 0x747E; key++) {
    unsigned char c[3] = {0x8F, static_cast<unsigned char>(key >> 8 | 0x80),
                          static_cast<unsigned char>((key & 0xFF) | 0x80)};
    if ((key & 0xFF) < 0x21 || (key & 0xFF) > 0x7E || !eucms->One(c, 3, &ucs)) continue;
    (*fwd)[key] = ucs;
  }
  return true;
}

Table ToTable(const std::map<uint16_t, uint16_t> &m) { return Table(m.begin(), m.end()); }

bool Invert(const Table &fwd, int (*rank)(uint16_t), const uint16_t (*oneWay)[2], size_t nOneWay, Table *out,
            std::string *why) {
  Inverter inv;
  for (const auto &e : fwd)
    if (!inv.Add(e.second, e.first, rank(e.first), why)) return false;
  for (size_t i = 0; i < nOneWay; i++)
    if (!inv.AddOneWay(oneWay[i][0], oneWay[i][1], why)) return false;
  *out = inv.Result();
  return true;
}

bool CheckCount(const char *name, const Table &t, size_t want, std::string *why) {
  if (t.size() == want) return true;
  char buf[128];
  snprintf(buf, sizeof(buf), "%s has %zu entries, not %zu", name, t.size(), want);
  *why = buf;
  return false;
}

void FormatTable(const char *name, const Table &t, std::string *out) {
  *out += "inline constexpr CharSetCvt::MapEnt ";
  *out += name;
  *out += "[] = {\n";
  char buf[32];
  for (size_t i = 0; i < t.size(); i++) {
    snprintf(buf, sizeof(buf), "%s{0x%04x, 0x%04x},", i % 6 == 0 ? "    " : " ", t[i].first, t[i].second);
    *out += buf;
    if (i % 6 == 5 || i + 1 == t.size()) *out += "\n";
  }
  *out += "};\n";
  *out += "inline constexpr int ";
  *out += name;
  *out += "Count = sizeof(";
  *out += name;
  *out += ") / sizeof(";
  *out += name;
  *out += "[0]);\n\n";
}

}  // namespace

Result Build(Tables *out, std::string *why) {
  Decoder cp932, euc, eucms;
  if (!OpenAll(&cp932, &euc, &eucms, why)) return kNoConverter;

  std::map<uint16_t, uint16_t> sjis, eucjp;
  if (!BuildSjis(&cp932, &euc, &sjis, why)) return kFailed;
  if (!BuildEuc(&cp932, &euc, &eucms, &eucjp, why)) return kFailed;
  out->sjisToUcs = ToTable(sjis);
  out->eucToUcs = ToTable(eucjp);
  if (!Invert(out->sjisToUcs, SjisRank, kSjisOneWay, sizeof(kSjisOneWay) / sizeof(kSjisOneWay[0]),
              &out->ucsToSjis, why) ||
      !Invert(out->eucToUcs, EucRank, kEucOneWay, sizeof(kEucOneWay) / sizeof(kEucOneWay[0]), &out->ucsToEuc,
              why))
    return kFailed;

  if (!CheckCount("UCS2toShiftJis", out->ucsToSjis, kUcsToSjisCount, why) ||
      !CheckCount("ShiftJistoUCS2", out->sjisToUcs, kSjisToUcsCount, why) ||
      !CheckCount("UCS2toEUCJP", out->ucsToEuc, kUcsToEucCount, why) ||
      !CheckCount("EUCJPtoUCS2", out->eucToUcs, kEucToUcsCount, why))
    return kFailed;
  return kOk;
}

std::string Format(const Tables &t) {
  std::string s =
      "// Generated by jptablegen from the C library's Japanese converters; do not edit.\n"
      "// Regenerate with: jptablegen i18n/jp/jptables.inc (see docs/japanese-tables.md).\n"
      "// Included by jptables.h only.\n"
      "\n";
  FormatTable("UCS2toShiftJis", t.ucsToSjis, &s);
  FormatTable("ShiftJistoUCS2", t.sjisToUcs, &s);
  FormatTable("UCS2toEUCJP", t.ucsToEuc, &s);
  FormatTable("EUCJPtoUCS2", t.eucToUcs, &s);
  s.pop_back();  // one blank line between tables, none at the end
  return s;
}

}  // namespace jptablegen
