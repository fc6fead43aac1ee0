// Stepping through text by whole characters of each set.

#include "i18n/charstep.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "cvttest.h"
#include "i18n/charcvt.h"

namespace {

TEST(CharStepCreate, ChoosesTheStepperOfTheSet) {
  char text[] = "x";
  struct Case {
    int set;
    // A reference is enough, because every set number has a stepper; there is no null case as
    // there is for converters.
    const std::type_info &type;
  } cases[] = {
      {CharSetCvt::CsUtf8, typeid(CharStepUTF8)},
      {CharSetCvt::CsShiftJis, typeid(CharStepShiftJis)},
      {CharSetCvt::CsEucJp, typeid(CharStepEUCJP)},
      {CharSetCvt::CsNone, typeid(CharStep)},
      {CharSetCvt::CsUtf16, typeid(CharStep)},
      {CharSetCvt::CsWinAnsi, typeid(CharStep)},
      {-1, typeid(CharStep)},
      {99, typeid(CharStep)},
  };
  // Sets without a stepper of their own get the base class, and so do numbers that name no set.
  // UTF-16 is among them, so its two-byte units are not kept together.
  for (const Case &c : cases) {
    std::unique_ptr<CharStep> step(CharStep::Create(text, c.set));
    const CharStep &made = *step;
    EXPECT_EQ(typeid(made), c.type) << c.set;
    EXPECT_EQ(step->Ptr(), text);
  }
}

// The offsets after each step, until the text's end.
TEST(CharStepNext, StepsByWholeCharacters) {
  struct Case {
    int set;
    const char *text;  // hex, a zero byte is added after it
    // Offsets from the start of the text, one for each step. In the third shiftjis row E0 and EF
    // take the next byte with them, giving 5 and 7, while F0 counts alone, giving 8.
    std::vector<int> stops;
  } cases[] = {
      {CharSetCvt::CsWinAnsi, "41 E9 82 A0", {1, 2, 3, 4}},
      {CharSetCvt::CsUtf8, "41 C3 A9 E2 82 AC F0 9F 98 80", {1, 3, 6, 10}},
      {CharSetCvt::CsUtf8, "A9 FE FF", {1, 2, 3}},
      {CharSetCvt::CsUtf8, "F8 88 80 80 80 FC 84 80 80 80 80", {5, 11}},
      {CharSetCvt::CsUtf8, "E2 82", {2}},  // stops on the terminator
      {CharSetCvt::CsShiftJis, "82 A0 41", {2, 3}},
      {CharSetCvt::CsShiftJis, "95 5C 5C", {2, 3}},  // a trailing 0x5C is no separator
      {CharSetCvt::CsShiftJis, "B1 A0 DF E0 40 EF FC F0 40", {1, 2, 3, 5, 7, 8, 9}},
      {CharSetCvt::CsShiftJis, "82", {1}},
      {CharSetCvt::CsEucJp, "8F A1 A1 41", {3, 4}},
      {CharSetCvt::CsEucJp, "A4 A2 8E B1 FF 41", {2, 4, 5, 6}},
      {CharSetCvt::CsEucJp, "8F A1", {2}},
      {CharSetCvt::CsEucJp, "A4", {1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << CharSetCvt::Name(c.set) << ": " << c.text);
    std::string text = cvttest::Hex(c.text);
    std::vector<char> buf(text.begin(), text.end());
    // The zero byte is what stops a step inside a cut off character. The lead byte E2 calls for
    // two more bytes, but E2 82 ends at offset 2; without the terminator the step could run past
    // the buffer.
    buf.push_back(0);
    std::unique_ptr<CharStep> step(CharStep::Create(buf.data(), c.set));
    std::vector<int> stops;
    // The bound leaves out the terminator, so stepping stops once the last character is passed.
    while (step->Ptr() < buf.data() + text.size()) {
      char *next = step->Next();
      // Next both moves the stepper and returns the new position.
      EXPECT_EQ(next, step->Ptr());
      stops.push_back(static_cast<int>(next - buf.data()));
    }
    EXPECT_EQ(stops, c.stops);
  }
}

TEST(CharStepCountChars, CountsStepsToTheEnd) {
  struct Case {
    int set;
    const char *text;
    int end;  // offset of the end position
    int count;
  } cases[] = {
      {CharSetCvt::CsShiftJis, "82 A0 41", 3, 2},
      {CharSetCvt::CsEucJp, "8F A1 A1 41", 4, 2},
      {CharSetCvt::CsUtf8, "C3 A9 41", 0, 0},
      {CharSetCvt::CsUtf8, "C3 A9 41", 1, 1},  // the end inside a character is passed
      {CharSetCvt::CsWinOem, "41 42 43", 3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = cvttest::Hex(c.text);
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    std::unique_ptr<CharStep> step(CharStep::Create(buf.data(), c.set));
    // Counting starts at the stepper's position, here the start of the text. It steps until the
    // end is reached or passed: with C3 A9 and an end of 1, the first step lands on 2 and counts
    // as one.
    EXPECT_EQ(step->CountChars(buf.data() + c.end), c.count);
  }
}

}  // namespace
