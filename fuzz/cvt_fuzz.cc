// Feeds arbitrary bytes to every converter and stepper. The first byte picks
// the converter and the second the room per call; the rest is the text.
// Checks that the cursors stay in bounds and always move forward, that the
// whole-buffer helpers agree with each other, and that the conversions that
// can be undone round-trip. Built a second time as jpcvt_fuzz for the
// Japanese converters alone.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "i18n/charcvt.h"
#include "i18n/charstep.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

#ifdef VX_FUZZ_JAPANESE
// The Japanese converters on their own, so that their tables get the whole
// run. Several codes share one character, so they need not round-trip.
const int kSets[] = {CharSetCvt::CsShiftJis, CharSetCvt::CsEucJp};
const bool kRoundTrips = false;
#else
const int kSets[] = {CharSetCvt::CsUtf8,    CharSetCvt::CsIso8859_1, CharSetCvt::CsUtf16,
                     CharSetCvt::CsWinAnsi, CharSetCvt::CsWinOem,    CharSetCvt::CsMacRoman};
const bool kRoundTrips = true;
#endif
const int kSetCount = sizeof kSets / sizeof kSets[0];

// Cvt in calls of `room` bytes into an exactly sized heap buffer, as a
// caller with fixed buffers would.
void Incremental(CharSetCvt *cvt, const char *text, size_t len, size_t room) {
  std::unique_ptr<char[]> out(new char[room ? room : 1]);
  const char *s = text;
  const char *end = text + len;
  while (s < end) {
    const char *before = s;
    char *d = out.get();
    cvt->ResetErr();
    Check(cvt->Cvt(&s, end, &d, out.get() + room) == 0);
    Check(s >= before && s <= end);
    Check(d >= out.get() && d <= out.get() + room);
    if (cvt->LastErr() == CharSetCvt::ErrNoMapping) Check(s < end);
    if (s == before) break;
  }
}

void Steppers(const uint8_t *data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  for (int set : {CharSetCvt::CsUtf8, CharSetCvt::CsShiftJis, CharSetCvt::CsEucJp, CharSetCvt::CsWinAnsi}) {
    std::unique_ptr<CharStep> step(CharStep::Create(text.data(), set));
    int n = step->CountChars(text.data() + size);
    Check(n >= 0 && static_cast<size_t>(n) <= size);
    Check(step->Ptr() == text.data() + size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  int pick = data[0] % (2 * kSetCount);
  int other = kSets[pick % kSetCount];
  bool toUtf8 = pick >= kSetCount;
  size_t room = data[1] % 17;
  const char *text = reinterpret_cast<const char *>(data + 2);
  size_t len = size - 2;

  std::unique_ptr<CharSetCvt> cvt(toUtf8 ? CharSetCvt::FindCvt(other, CharSetCvt::CsUtf8)
                                         : CharSetCvt::FindCvt(CharSetCvt::CsUtf8, other));
  Check(cvt != nullptr);
  Incremental(cvt.get(), text, len, room);

  int bufLen = -1;
  std::unique_ptr<char[]> whole(cvt->CvtBuffer(text, static_cast<int>(len), &bufLen));
  int fastLen = -1;
  char *fast = cvt->FastCvt(text, static_cast<int>(len), &fastLen);
  Check((whole == nullptr) == (fast == nullptr));
  if (whole) {
    Check(bufLen == fastLen && memcmp(whole.get(), fast, bufLen) == 0);
    Check(whole[bufLen] == 0 && whole[bufLen + 1] == 0);
    // Every byte of a single-byte set and every UTF-16 unit sequence comes
    // back unchanged from UTF-8.
    if (kRoundTrips && toUtf8 && other != CharSetCvt::CsUtf8) {
      std::unique_ptr<CharSetCvt> back(cvt->ReverseCvt());
      int backLen = -1;
      std::unique_ptr<char[]> again(back->CvtBuffer(whole.get(), bufLen, &backLen));
      Check(again != nullptr);
      Check(static_cast<size_t>(backLen) == len && memcmp(again.get(), text, len) == 0);
    }
  }

  Steppers(data + 2, len);
  return 0;
}
