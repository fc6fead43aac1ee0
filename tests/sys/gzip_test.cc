// gzip files, with the real gzip program as the oracle both ways.

#include "sys/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "support/msgsupp.h"
#include "sys/fileio.h"
#include "sysfixture.h"
#include "testenv.h"

namespace {

using systest::Text;

// Text that compresses well, then bytes that do not.
std::string Sample(size_t n) {
  std::string s;
  unsigned x = 12345;
  while (s.size() < n) {
    s += "line " + std::to_string(s.size()) + " of the sample\n";
    // The top byte of each generator step is used, and unsigned overflow simply wraps. The fixed
    // seed makes a size always give the same data, and a shorter sample is the beginning of a
    // longer one.
    for (int i = 0; i < 16; ++i) s += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  }
  // The loop adds whole blocks and may overshoot, so the surplus is cut off here.
  s.resize(n);
  return s;
}

// The gzip file of `data` made by the gzip program, with its name field.
std::string GzipOf(const vxtest::TempDir &dir, const std::string &data) {
  // The program is given a file rather than standard input so that it has a name to store;
  // WithFields relies on that field.
  std::string p = dir.Sub("orig.txt");
  vxtest::WriteFile(p, data);
  vxtest::RunResult r = vxtest::Run({"gzip", "-c", p});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::string Gunzip(const std::string &path) {
  vxtest::RunResult r = vxtest::Run({"gzip", "-dc", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Inserts optional header fields into a gzip file that has a name field,
// as RFC 1952 orders them: extra, name, comment, header CRC.
std::string WithFields(const std::string &gz, const std::string &extra, const std::string &comment,
                       bool headerCrc) {
  int flags = static_cast<unsigned char>(gz[3]);
  // The fixed header is bytes 0 to 9, so the name starts at 10. nameEnd is one past its
  // terminating zero: for "orig.txt" that is 10 + 8 + 1 = 19, and the compressed data follows from
  // there.
  size_t nameEnd = gz.find('\0', 10) + 1;
  std::string head = gz.substr(0, 10), name = gz.substr(10, nameEnd - 10), rest = gz.substr(nameEnd);
  std::string out = head;
  if (!extra.empty() || flags & 4) {
    flags |= 4;
    // The length goes in two bytes, low one first: 6000 is 0x1770 and becomes 70 17.
    out += static_cast<char>(extra.size() & 0xFF);
    out += static_cast<char>(extra.size() >> 8);
    out += extra;
  }
  out += name;
  if (!comment.empty()) {
    flags |= 16;
    out += comment;
    out += '\0';
  }
  // The flags must be final before the checksum is taken, because it covers the whole header
  // including this byte.
  out[3] = static_cast<char>(flags | (headerCrc ? 2 : 0));
  if (headerCrc) {
    // The header checksum is the low 16 bits of the CRC-32, again low byte first.
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(out.data()), static_cast<uInt>(out.size()));
    out += static_cast<char>(crc & 0xFF);
    out += static_cast<char>((crc >> 8) & 0xFF);
  }
  return out + rest;
}

TEST(FileIOGzip, WrittenFilesAreReadByGzip) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("w.gz");
  // The sizes include nothing, one byte and both sides of 4096. The larger piece exceeds them all
  // and writes the data in one call, while 300000 bytes in pieces of 1000 take 300 calls. For size
  // 0 the loop writes nothing, and the empty write below is the only one.
  for (size_t n : {0ul, 1ul, 4095ul, 4096ul, 300000ul}) {
    std::string data = Sample(n);
    for (size_t piece : {1000ul, 1ul << 20}) {
      Error e;
      auto f = systest::Make(TypeGzip, p);
      f->Perms(PermReadWrite);
      f->Open(OpenWrite, &e);
      for (size_t at = 0; at < data.size(); at += piece)
        f->Write(data.data() + at, static_cast<int>(std::min(piece, data.size() - at)), &e);
      f->Write(data.data(), 0, &e);  // an empty write does not end the stream
      f->Close(&e);
      ASSERT_FALSE(e.Test()) << Text(e);
      EXPECT_EQ(Gunzip(p), data) << n << " bytes in pieces of " << piece;
      // And back through our reader.
      EXPECT_EQ(systest::ReadVia(TypeGzip, p, 777, &e), data);
    }
  }
}

// The comparison is exact, so the header may not carry anything that varies between runs, such as
// the time of writing.
TEST(FileIOGzip, EmptyStreamIsComplete) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("empty.gz");
  Error e;
  systest::WriteVia(TypeGzip, p, "", &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  const unsigned char want[] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(vxtest::ReadFile(p), std::string(reinterpret_cast<const char *>(want), sizeof want));
}

TEST(FileIOGzip, ReadsWhatGzipMakesWithOptionalFields) {
  vxtest::TempDir dir;
  std::string data = Sample(100000);
  std::string gz = GzipOf(dir, data);
  // WithFields cuts the header at the end of the name, so without the name bit its cases would be
  // built wrongly.
  ASSERT_EQ(gz[3] & 8, 8) << "gzip keeps the name";
  struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"name", gz},
      {"extra and comment", WithFields(gz, "XY\x04\0abcd", "a comment", false)},
      {"header CRC", WithFields(gz, "", "c", true)},
      {"long extra field", WithFields(gz, std::string(6000, 'e'), "", false)},
  };
  std::string p = dir.Sub("in.gz");
  for (auto &c : cases) {
    vxtest::WriteFile(p, c.bytes);
    // This checks the header built by WithFields first, so that a failure below points at our
    // reader and not at a malformed test file.
    ASSERT_EQ(Gunzip(p), data) << "gzip itself accepts " << c.what;
    Error e;
    EXPECT_EQ(systest::ReadVia(TypeGzip, p, 4096, &e), data) << c.what;
    EXPECT_FALSE(e.Test()) << c.what << ": " << Text(e);
  }
}

TEST(FileIOGzip, BadInputFailsClearly) {
  vxtest::TempDir dir;
  std::string gz = GzipOf(dir, Sample(50000));
  struct {
    const char *what;
    std::string bytes;
    // Points at the expected message; the address also tells header failures from data failures
    // below.
    const ErrorId *id;
  } cases[] = {
      {"wrong magic", "not a gzip file at all", &MsgSupp::MagicHeader},
      {"empty file", "", &MsgSupp::MagicHeader},
      {"short header", gz.substr(0, 6), &MsgSupp::MagicHeader},
      {"name cut off", gz.substr(0, 13), &MsgSupp::MagicHeader},
      {"truncated data", gz.substr(0, gz.size() / 2), &MsgSupp::Inflate},
      {"corrupt data", gz.substr(0, 30) + std::string(200, '\xff') + gz.substr(230), &MsgSupp::Inflate},
  };
  std::string p = dir.Sub("bad.gz");
  for (auto &c : cases) {
    vxtest::WriteFile(p, c.bytes);
    auto f = systest::Make(TypeGzip, p);
    Error e;
    f->Open(OpenRead, &e);
    // The buffer is larger than the 50000-byte sample, so one Read is asked for everything and
    // must run into the damage.
    std::string buf(1 << 20, '\0');
    int n = f->Read(&buf[0], static_cast<int>(buf.size()), &e);
    EXPECT_TRUE(e.CheckId(*c.id)) << c.what << ": " << Text(e);
    EXPECT_TRUE(e.IsFatal()) << c.what;
    // A bad header must deliver no data. With damaged compressed data some good bytes may come
    // before the error, so the count is not checked there.
    if (c.id == &MsgSupp::MagicHeader) {
      EXPECT_EQ(n, 0) << c.what;
      EXPECT_EQ(Text(e), "Gzip magic header wrong!");
    }
    f->Close(&e);
  }
}

}  // namespace
