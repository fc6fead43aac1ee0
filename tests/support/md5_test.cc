// The MD5 digest against the RFC 1321 test suite and against md5sum.

#include "support/md5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "testenv.h"

namespace {

// The buffer starts with text in it, so a Final that appended to its output would fail each
// comparison.
std::string Digest(const std::string &data) {
  MD5 m;
  m.Update(StrRef(data.data(), static_cast<int>(data.size())));
  StrBuf out;
  out.Set("stale");
  m.Final(out);
  return out.Text();
}

// The last two inputs cross the 64-byte block: 62 bytes leave no room for the padding byte and the
// 8-byte length, and 80 bytes fill one block and carry 16 over.
TEST(MD5, RfcTestSuite) {
  struct Case {
    std::string in;
    const char *digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case &c : cases) EXPECT_EQ(Digest(c.in), c.digest) << c.in;
}

TEST(MD5, PiecesGiveTheSameDigest) {
  std::string data;
  // Multiples of 7 modulo 256 run through all byte values, zero included, so the length must come
  // from the StrRef.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7);
  std::string whole = Digest(data);
  // Steps just under, at and just over 64 leave different remainders between calls; step 64 gives
  // 15 full blocks and a last piece of 40 bytes.
  for (size_t step : {1u, 3u, 63u, 64u, 65u, 200u}) {
    MD5 m;
    for (size_t at = 0; at < data.size(); at += step)
      m.Update(StrRef(data.data() + at, static_cast<int>(std::min(step, data.size() - at))));
    StrBuf out;
    m.Final(out);
    EXPECT_EQ(std::string(out.Text()), whole) << step;
  }
}

TEST(MD5, AgreesWithMd5sum) {
  vxtest::TempDir dir;
  // Padding takes at least 9 bytes: 55 + 9 = 64 still fits one block while 56 needs a second, and
  // 119 and 120 repeat this at 128.
  for (size_t size : {0u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 100000u}) {
    std::string data;
    for (size_t i = 0; i < size; ++i) data += static_cast<char>((i * 131 + size) & 0xff);
    std::string path = dir.Sub("f" + std::to_string(size));
    vxtest::WriteFile(path, data);
    vxtest::RunResult r = vxtest::Run({"md5sum", path});
    // Run reports 127 when the program could not be started.
    if (r.status == 127) GTEST_SKIP() << "md5sum not installed";
    ASSERT_EQ(r.status, 0);
    std::string expect = r.out.substr(0, 32);
    for (char &c : expect) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Digest(data), expect) << size;
  }
}

TEST(MD5, RawDigestBytes) {
  MD5 m;
  m.Update(StrRef("abc"));
  unsigned char d[16];
  m.Final(d);
  EXPECT_EQ(d[0], 0x90);
  EXPECT_EQ(d[15], 0x72);
  // Final starts afresh.
  unsigned char again[16];
  m.Final(again);
  EXPECT_EQ(again[0], 0xD4);
}

}  // namespace
