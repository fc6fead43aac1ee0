// The stream loop of vxcvt: results independent of the buffer size, the
// offsets in its messages, and failed reads and writes.

#include "i18n/cvtstream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "cvttest.h"
#include "i18n/charcvt.h"
#include "support/strbuf.h"
#include "testenv.h"

using cvttest::Hex;
using cvttest::ToHex;

namespace {

struct Outcome {
  // Neither 0 nor 1, the two results the tests expect from Run, so an outcome that was never
  // filled in matches no check.
  int status = -1;
  std::string out;
  std::string msg;
};

class CvtStreamTest : public testing::Test {
 protected:
  Outcome Convert(int from, int to, const std::string &in, int bufSize) {
    vxtest::WriteFile(dir.Sub("in"), in);
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(from, to));
    CvtStream stream(cvt.get(), from, bufSize);
    int inFd = open(dir.Sub("in").c_str(), O_RDONLY);
    // O_TRUNC matters because one test converts many times into this same file. Without it a
    // shorter result would keep the tail of a longer one before it.
    int outFd = open(dir.Sub("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Outcome o;
    StrBuf msg;
    o.status = stream.Run(inFd, outFd, "in", msg);
    o.msg = msg.Text();
    close(inFd);
    close(outFd);
    o.out = vxtest::ReadFile(dir.Sub("out"));
    return o;
  }

  // The framework builds a new fixture for each test, so files are shared between the Convert
  // calls of one test but not between tests.
  vxtest::TempDir dir;
};

std::string Units(std::initializer_list<uint16_t> units) {
  std::string out;
  // Copies each unit in the machine's own byte order, which is the order the UTF-16 converters are
  // tested with here.
  for (uint16_t u : units) out.append(reinterpret_cast<const char *>(&u), 2);
  return out;
}

// Text whose characters have every length, so that every buffer size cuts
// some character.
std::string MixedUtf8() {
  std::string one = Hex("41 C3 A9 E2 82 AC F0 9F 98 80 0A 62 C5 93 EF A3 BF");
  std::string out;
  // Dropping zero to four bytes makes the rounds 14 to 18 bytes long. The same character therefore
  // falls at changing distances from the end of a buffer, even when the buffer size divides one
  // round's length.
  for (int i = 0; i < 12; i++) out += one.substr(0, one.size() - i % 5) + "z";
  return out;
}

TEST_F(CvtStreamTest, ResultDoesNotDependOnTheBufferSize) {
  const std::string utf8 = MixedUtf8();
  std::unique_ptr<CharSetCvt> to16(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, CharSetCvt::CsUtf16));
  int len = 0;
  std::unique_ptr<char[]> utf16(to16->CvtBuffer(utf8.data(), static_cast<int>(utf8.size()), &len));
  ASSERT_NE(utf16, nullptr);
  std::string oem;
  // All bytes from 0x20 up, most of which grow to two or three bytes in UTF-8. The output can thus
  // outgrow a buffer that the input fitted.
  for (int b = 0x20; b < 0x100; b++) oem += static_cast<char>(b);

  struct Case {
    int from, to;
    std::string in;
  } cases[] = {
      {CharSetCvt::CsUtf8, CharSetCvt::CsUtf16, utf8},
      {CharSetCvt::CsUtf16, CharSetCvt::CsUtf8, std::string(utf16.get(), len)},
      {CharSetCvt::CsWinOem, CharSetCvt::CsUtf8, oem},
      {CharSetCvt::CsUtf8, CharSetCvt::CsUtf8, utf8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << CharSetCvt::Name(c.from) << " -> " << CharSetCvt::Name(c.to));
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(c.from, c.to));
    int wantLen = 0;
    // The conversion in one piece is the reference. The stream has to give the same bytes for each
    // of the 33 buffer sizes from 8 to 40.
    std::unique_ptr<char[]> want(cvt->CvtBuffer(c.in.data(), static_cast<int>(c.in.size()), &wantLen));
    ASSERT_NE(want, nullptr);
    for (int bufSize = 8; bufSize <= 40; bufSize++) {
      Outcome o = Convert(c.from, c.to, c.in, bufSize);
      EXPECT_EQ(o.status, 0) << bufSize << ": " << o.msg;
      EXPECT_TRUE(o.out == std::string(want.get(), wantLen)) << "buffer of " << bufSize;
    }
  }
}

// A pair cut by the buffer's end stays a pair; a high surrogate that really
// ends the input is written on its own.
TEST_F(CvtStreamTest, KeepsSurrogatePairsTogether) {
  // Eight bytes hold four units, so the first buffer ends with D83D and its partner DE00 comes in
  // the next read. Converted apart they would give two three-byte sequences instead of the single
  // F0 9F 98 80.
  Outcome o = Convert(CharSetCvt::CsUtf16, CharSetCvt::CsUtf8, Units({0x41, 0x42, 0x43, 0xD83D, 0xDE00}), 8);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ToHex(o.out), "41 42 43 F0 9F 98 80");
  o = Convert(CharSetCvt::CsUtf16, CharSetCvt::CsUtf8, Units({0x41, 0x42, 0x43, 0xD83D}), 8);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ToHex(o.out), "41 42 43 ED A0 BD");
}

TEST_F(CvtStreamTest, StopsAtACharacterWithoutMapping) {
  // Seventeen buffers of 4096 bytes make 69632, so the bad character lies in a later one. The
  // offset in the message must count from the start of the input, not of the current buffer.
  std::string in(70000, 'a');
  in += Hex("E2 82 AD") + "tail";
  Outcome o = Convert(CharSetCvt::CsUtf8, CharSetCvt::CsWinAnsi, in, 4096);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.msg, "in: no mapping for the character at byte offset 70000");
  // Everything before the bad character is written even though the run fails, and nothing after
  // it.
  EXPECT_EQ(o.out, std::string(70000, 'a'));
}

TEST_F(CvtStreamTest, ReportsACharacterCutOffByTheEnd) {
  // Offsets count source bytes, not characters: one UTF-16 unit takes bytes 0 and 1, so the odd
  // byte after it is at 2. The complete characters before the cut are still written.
  struct Case {
    int from;
    std::string in;
    std::string out;
    const char *msg;
  } cases[] = {
      {CharSetCvt::CsUtf8, "abcde" + Hex("E2 82"), "abcde",
       "in: incomplete character at byte offset 5 at the end of the input"},
      {CharSetCvt::CsUtf16, Units({0x41}) + "x", "A",
       "in: incomplete character at byte offset 2 at the end of the input"},
  };
  for (const Case &c : cases) {
    int to = c.from == CharSetCvt::CsUtf8 ? CharSetCvt::CsIso8859_1 : CharSetCvt::CsUtf8;
    Outcome o = Convert(c.from, to, c.in, 8);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.msg, c.msg);
    EXPECT_EQ(o.out, c.out);
  }
}

TEST_F(CvtStreamTest, ReportsFailedReadsAndWrites) {
  std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, CharSetCvt::CsUtf16));
  CvtStream stream(cvt.get(), CharSetCvt::CsUtf8);
  StrBuf msg;

  // A directory can be opened for reading, but read on it fails, which gives a read error without
  // a damaged file.
  int dirFd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  int nullFd = open("/dev/null", O_WRONLY);
  EXPECT_EQ(stream.Run(dirFd, nullFd, "here", msg), 1);
  EXPECT_EQ(std::string(msg.Text()), "here: read: Is a directory");
  close(dirFd);
  close(nullFd);

  vxtest::WriteFile(dir.Sub("in"), "text");
  int inFd = open(dir.Sub("in").c_str(), O_RDONLY);
  // A descriptor opened only for reading makes the write fail. The message then names the output,
  // not the input name passed to Run, and replaces the earlier text in msg.
  int readOnly = open(dir.Sub("in").c_str(), O_RDONLY);
  EXPECT_EQ(stream.Run(inFd, readOnly, "in", msg), 1);
  EXPECT_EQ(std::string(msg.Text()), "(output): write: Bad file descriptor");
  close(inFd);
  close(readOnly);
}

TEST(CvtStreamListSets, NamesTheSetsWithConvertersBothWays) {
  StrBuf out;
  // The names come in the order of their set numbers, 1 to 8. The set none is left out because it
  // has no converters.
  CvtStream::ListSets(out);
  EXPECT_EQ(std::string(out.Text()),
            "utf8\niso8859-1\nutf16\nshiftjis\neucjp\nwinansi\nwinoem\nmacosroman\n");
}

}  // namespace
