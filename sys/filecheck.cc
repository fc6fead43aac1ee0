// Content detection and the table that turns a detected type into the type
// name a new file is added as.

#include <cstring>

#include "i18n/charcvt.h"
#include "support/error.h"
#include "sys/filesys.h"

namespace {

// Content detection looks at one block only.
const int kSampleSize = 1024;

const unsigned char pdfMagic[] = {'%', 'P', 'D', 'F', '-'};

// The bytes have no terminator, so len says how many to compare. It may not exceed 5, because
// CheckType guarantees just five sample bytes before comparing.
struct Signature {
  const unsigned char *bytes;
  int len;
};
const unsigned char gifMagic[] = {'G', 'I', 'F'};
const unsigned char jpgMagic[] = {0xFF, 0xD8, 0xFF, 0xEE};
const unsigned char jpegMagic[] = {0xFF, 0xD8, 0xFF, 0xE0};
const unsigned char gzipMagic[] = {0x1F, 0x8B};
const unsigned char compaMagic[] = {0xFF, 0x1F};
const unsigned char comprMagic[] = {0x1F, 0x9D};
// Binary content that is compressed already; tried in this order.
const Signature compressedMagic[] = {
    {gifMagic, 3}, {jpgMagic, 4}, {jpegMagic, 4}, {gzipMagic, 2}, {compaMagic, 2}, {comprMagic, 2},
};

// Control characters of the POSIX locale that are not white space.
bool IsBinaryByte(unsigned char c) {
  // Bytes from 0x80 up are not judged here; CheckType tracks them separately. So 0x1B counts as
  // binary, while 0x0A and 0xC3 do not.
  return c < 0x80 && ((c < 0x20 && !(c >= 0x09 && c <= 0x0D)) || c == 0x7F);
}

// Whether the client character set can read the sample as text.
bool ConvertsFromCharSet(int charSet, const char *sample, int len) {
  std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(charSet, CharSetCvt::CsUtf8));
  if (!cvt) return false;
  char out[3 * kSampleSize];
  const char *src = sample;
  char *dst = out;
  cvt->ResetErr();
  cvt->Cvt(&src, sample + len, &dst, out + sizeof out);
  // A character cut off by the end of the sample still counts as text.
  return cvt->LastErr() != CharSetCvt::ErrNoMapping;
}

}  // namespace

// The order of the flag tests matters. A dangling link has StatSymlink without StatExists and must
// not count as missing, and FileIO::Stat also sets StatSpecial for a directory, so the directory
// test comes first.
FileSysType FileSys::CheckType() {
  int st = Stat();
  if (st & StatSymlink) return TypeSymlink;
  if (!(st & StatExists)) return TypeMissing;
  if (st & StatDirectory) return TypeDirectory;
  if (st & StatSpecial) return TypeSpecial;
  if (st & StatEmpty) return TypeEmpty;
  bool exec = (st & StatExec) != 0;

  // The error stays local: the caller learns of a failed open through the returned type alone.
  Error e;
  Open(OpenRead, &e);
  if (e.Test()) return TypeUnreadable;
  char sample[kSampleSize];
  int len = Read(sample, kSampleSize, &e);
  Close(&e);
  // This also catches a file that was emptied after Stat looked at it.
  if (e.Test() || len <= 0) return TypeEmpty;

  const unsigned char *u = reinterpret_cast<const unsigned char *>(sample);
  bool highBytes = false;
  bool binary = false;
  // The scan stops at the first binary byte, so highBytes is complete only if binary stays false,
  // the one case in which it is read.
  for (int i = 0; i < len && !binary; ++i) {
    if (u[i] & 0x80)
      highBytes = true;
    else if (IsBinaryByte(u[i]))
      binary = true;
  }
  // A PDF starts with printable characters and may show no control byte in the sample, so it is
  // recognised by its signature. The length test keeps the comparison inside the bytes read.
  if (!binary && len > 4 && !memcmp(u, pdfMagic, sizeof pdfMagic)) binary = true;

  if (!binary) {
    FileSysType t = TypeText;
    // Pure ASCII stays text whatever the character set. A sample with high bytes also stays text
    // if charSet is 0, no converter exists or a character has no mapping.
    if (highBytes && charSet && ConvertsFromCharSet(charSet, sample, len)) t = TypeUnicode;
    return exec ? t | TypeExec : t;
  }
  // Signatures are tried only on samples already found binary. The first gzip byte, 0x1F, is
  // enough for that, but the letters of GIF are not, so there another byte must have decided it.
  if (!exec && len > 4) {
    for (const Signature &s : compressedMagic)
      if (!memcmp(u, s.bytes, s.len)) return TypeBinary | TypeCompressed;
  }
  return exec ? TypeBinary | TypeExec : TypeBinary;
}

// The first row doubles as the default for unknown types, and the null name ends the search. A row
// may leave the fallback null only if neither of its actions is CheckAssume or CheckSubstitute,
// which read it.
const CheckTableEntry checkTable[] = {
    {0x001, "text", "text", 0, CheckUse, CheckUse},
    {0x101, "xtext", "text", 0, CheckSubstitute, CheckUse},
    {0x002, "binary", "binary", 0, CheckUse, CheckUse},
    {0x102, "xbinary", "binary", 0, CheckSubstitute, CheckUse},
    {0x202, "apple", "binary", 4, CheckSubstitute, CheckUse},
    {0x402, "ubinary", "binary", 3, CheckSubstitute, CheckUse},
    {0x006, "symlink", nullptr, 1, CheckRefuse, CheckUse},
    {0x007, "resource", nullptr, 2, CheckRefuse, CheckUse},
    {0x008, "special", nullptr, -1, CheckRefuse, CheckRefuse},
    {0x005, "directory", nullptr, -1, CheckRefuse, CheckRefuse},
    {0x009, "missing", "text", -1, CheckAssume, CheckAssume},
    {0x00A, "unreadable", "text", -1, CheckAssume, CheckAssume},
    {0x00B, "empty", "text", -1, CheckAssume, CheckAssume},
    {0x00C, "unicode", "text", 5, CheckSubstitute, CheckUse},
    {0x10C, "xunicode", "text", 5, CheckSubstitute, CheckUse},
    {0, nullptr, nullptr, 0, CheckUse, CheckUse},
};

const CheckTableEntry *CheckTableFind(FileSysType result) {
  // The whole value must match, modifier bits included, so each combination needs a row of its
  // own.
  for (const CheckTableEntry *row = checkTable; row->name; ++row)
    if (row->type == result) return row;
  return checkTable;
}

CheckAction CheckTableResolve(FileSysType result, int level, const StrPtr *forced, const StrPtr &path,
                              StrBuf *reported, StrBuf *notice) {
  const CheckTableEntry *row = CheckTableFind(result);
  // For unicode, level 4 is below 5 and substitutes text, while level 5 reports unicode itself.
  // Rows with level -1 hold the same action in both columns.
  CheckAction action = level < row->level ? row->below : row->atOrAbove;
  notice->Clear();
  // A forced type that is null or empty counts as not given.
  bool haveForced = forced && forced->Length();
  switch (action) {
    case CheckUse:
      if (haveForced)
        reported->Set(forced);
      else
        reported->Set(row->name);
      break;
    case CheckAssume:
      if (haveForced)
        reported->Set(forced);
      else
        reported->Set(row->fallback);
      *notice << path << " - " << row->name << ", assuming " << *reported << ".";
      break;
    case CheckSubstitute:
      // The forced type is not consulted here, unlike in the two cases above.
      reported->Set(row->fallback);
      *notice << path << " - using " << row->fallback << " instead of " << row->name;
      break;
    // A refusal leaves reported as the caller passed it, so the returned action must be checked
    // before using it.
    case CheckRefuse:
      *notice << path << " - " << row->name << " file can't be added.";
      break;
  }
  return action;
}
