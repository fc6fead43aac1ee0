// UTF-16 text through FileIOUnicode: characters outside the BMP placed
// across the 4096-byte buffer boundaries, in reads and writes of many
// sizes, against the system's iconv; and surrogates that are really alone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "i18n/charcvt.h"
#include "support/msgsupp.h"
#include "sys/fileio.h"
#include "sysfixture.h"
#include "testenv.h"

namespace {

using systest::Make;
using systest::Text;

const char kGrin[] = "\xF0\x9F\x98\x80";  // U+1F600, the pair D83D DE00

// UTF-16 in the machine's byte order, as the converter keeps it.
const char *MachineUtf16() {
  const uint16_t one = 1;
  char first;
  memcpy(&first, &one, 1);
  return first ? "UTF-16LE" : "UTF-16BE";
}

// The conversion by the system's iconv; fails the test when it refuses.
std::string Iconv(const char *to, const char *from, const std::string &in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv_open " << from << " to " << to;
    return "";
  }
  std::string out(in.size() * 2 + 16, '\0');
  char *src = const_cast<char *>(in.data());
  size_t srcLeft = in.size();
  char *dst = &out[0];
  size_t dstLeft = out.size();
  size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  EXPECT_NE(r, static_cast<size_t>(-1)) << "iconv " << from << " to " << to;
  out.resize(out.size() - dstLeft);
  return out;
}

std::string ToUtf16(const std::string &utf8) { return Iconv(MachineUtf16(), "UTF-8", utf8); }
std::string ToUtf8(const std::string &utf16) { return Iconv("UTF-8", MachineUtf16(), utf16); }

// Equal strings, or where they first differ, in hex: the texts run to many
// kilobytes and differ in a few bytes.
testing::AssertionResult Same(const std::string &got, const std::string &want) {
  if (got == want) return testing::AssertionSuccess();
  size_t at =
      std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()), want.begin()).first -
      got.begin();
  auto hex = [at](const std::string &s) {
    std::string out;
    char byte[4];
    for (size_t i = at; i < s.size() && i < at + 8; ++i) {
      snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(s[i]));
      out += byte;
    }
    return out;
  };
  return testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                     << ", first difference at " << at << ": got " << hex(got) << "want "
                                     << hex(want);
}

// The disk bytes of the given 16-bit units.
std::string Units(std::initializer_list<uint16_t> units) {
  std::string s;
  for (uint16_t u : units) s.append(reinterpret_cast<const char *>(&u), 2);
  return s;
}

class FileIOUnicodeUtf16 : public testing::Test {
 protected:
  // Writes UTF-8 text through the converter to UTF-16 in pieces of `piece`.
  void Write(const std::string &text, size_t piece, Error *e) {
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, CharSetCvt::CsUtf16));
    auto f = Make(TypeUnicode, p);
    f->Perms(PermReadWrite);
    f->Open(OpenWrite, e);
    f->Translator(cvt.get());
    for (size_t at = 0; at < text.size() && !e->Test(); at += piece)
      f->Write(text.data() + at, static_cast<int>(std::min(piece, text.size() - at)), e);
    f->Close(e);
  }

  // Reads a UTF-16 file at `path` into UTF-8 in reads of `chunk` bytes.
  static std::string Read(const std::string &path, int chunk, Error *e) {
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(CharSetCvt::CsUtf16, CharSetCvt::CsUtf8));
    return systest::ReadVia(TypeUnicode, path, chunk, e, cvt.get());
  }

  vxtest::TempDir dir;
  std::string p = dir.Sub("u");
};

// Filler characters of one, two and three UTF-8 bytes, one UTF-16 unit
// each.
const char *const kFillers[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD"};

// Counts of fillers before a pair that put it across a buffer boundary.
// The raw buffer holds 2048 units, so reads end at units 2048 and 4096
// (unless the text buffer fills first, as it does for three-byte fillers);
// writes cut the text every 4096 bytes, after 4096, 2048 or 1365 fillers.
// Each window covers every placement of the pair's bytes around them.
const struct { int from, to; } kCountWindows[] = {{1360, 1370}, {2040, 2052}, {4088, 4100}};

// `count` fillers, then U+1F600, a short tail and U+1F600 again.
std::string Sample(const char *filler, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += filler;
  return s + kGrin + "z\n" + kGrin;
}

TEST_F(FileIOUnicodeUtf16, PairAcrossBufferBoundariesReadsWhole) {
  for (const char *filler : kFillers) {
    for (const auto &window : kCountWindows) {
      for (int count = window.from; count < window.to; ++count) {
        std::string text = Sample(filler, count);
        std::string disk = ToUtf16(text);
        vxtest::WriteFile(p, disk);
        ASSERT_TRUE(Same(ToUtf8(disk), text));
        Error e;
        ASSERT_TRUE(Same(Read(p, 4096, &e), text)) << "filler " << filler << " count " << count;
        ASSERT_FALSE(e.Test()) << Text(e);
      }
    }
  }
}

TEST_F(FileIOUnicodeUtf16, PairAcrossBufferBoundariesWritesWhole) {
  for (const char *filler : kFillers) {
    for (const auto &window : kCountWindows) {
      for (int count = window.from; count < window.to; ++count) {
        std::string text = Sample(filler, count);
        Error e;
        Write(text, text.size(), &e);
        ASSERT_FALSE(e.Test()) << Text(e);
        ASSERT_TRUE(Same(vxtest::ReadFile(p), ToUtf16(text))) << "filler " << filler << " count " << count;
      }
    }
  }
}

TEST_F(FileIOUnicodeUtf16, PiecesOfAnySizeGiveTheSameResult) {
  // Pairs near every boundary of several buffers, with fillers of each
  // width in between, so that reads and writes of any size cut through
  // pairs, fillers and buffer boundaries alike.
  std::string text;
  uint32_t seed = 1;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245 + 12345;
    int pick = (seed >> 16) % 5;
    text += pick < 3 ? kFillers[pick] : kGrin;
  }
  const std::string disk = ToUtf16(text);
  for (int size : {1, 2, 3, 5, 4095, 4096, 4097, 8191, 65536}) {
    Error w;
    Write(text, size, &w);
    ASSERT_FALSE(w.Test()) << Text(w);
    ASSERT_TRUE(Same(vxtest::ReadFile(p), disk)) << "write pieces of " << size;
    Error r;
    ASSERT_TRUE(Same(Read(p, size, &r), text)) << "reads of " << size;
    ASSERT_FALSE(r.Test()) << Text(r);
  }
}

TEST_F(FileIOUnicodeUtf16, LoneSurrogatesAreCarriedOnTheirOwn) {
  // The converter keeps a surrogate without partner as one three-byte
  // character; the file layer must neither lose it nor pair it with what
  // lies beyond its partner's place. An odd last byte is a partial character.
  const std::string filled = Units({'a'}) + std::string(4092, '\0');
  const std::string utf8Filled = "a" + std::string(2046, '\0');
  struct Case {
    const char *name;
    std::string disk;
    std::string text;
    bool partial;
  } cases[] = {
      {"high at the end", Units({'a', 0xD83D}), "a\xED\xA0\xBD", false},
      {"high ending a full buffer", filled + Units({0xD83D}), utf8Filled + "\xED\xA0\xBD", false},
      {"high before a non-low unit", Units({0xD83D, 'b'}), std::string("\xED\xA0\xBD") + "b", false},
      {"high before a high", Units({0xD83D, 0xD83D, 0xDE00}), std::string("\xED\xA0\xBD") + kGrin, false},
      {"low alone", Units({'a', 0xDE00}), "a\xED\xB8\x80", false},
      {"high and an odd byte", Units({'a', 0xD83D}) + "x", "a\xED\xA0\xBD", true},
      {"odd byte after a full buffer", filled + Units({'b'}) + "x", utf8Filled + "b", true},
  };
  for (const Case &c : cases) {
    vxtest::WriteFile(p, c.disk);
    for (int chunk : {1, 4096}) {
      Error e;
      EXPECT_EQ(Read(p, chunk, &e), c.text) << c.name << ", reads of " << chunk;
      EXPECT_FALSE(e.Test()) << c.name << ": " << Text(e);
      EXPECT_EQ(e.CheckId(MsgSupp::PartialChar), c.partial) << c.name << ": " << Text(e);
    }
  }
}

TEST_F(FileIOUnicodeUtf16, PairTricklingThroughAPipeReadsWhole) {
  // A pipe hands out what has been written so far: the pair arrives a byte
  // at a time, so no single read holds all of it.
  std::string fifo = dir.Sub("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
  const std::string text = std::string("ab") + kGrin + "c";
  const std::string disk = ToUtf16(text);
  std::thread writer([&] {
    // The reader may stop early: let the write fail instead of a signal
    // ending the whole test.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (char byte : disk) {
      if (write(fd, &byte, 1) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(fd);
  });
  Error e;
  std::string got = Read(fifo, 4096, &e);
  writer.join();
  EXPECT_EQ(got, text);
  EXPECT_FALSE(e.Test()) << Text(e);
  EXPECT_FALSE(e.CheckId(MsgSupp::PartialChar)) << Text(e);
}

}  // namespace
