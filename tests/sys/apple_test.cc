// The AppleSingle/AppleDouble parser and collector, and Macintosh files
// stored as a data file plus a "%" header file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/msgsupp.h"
#include "support/vararray.h"
#include "sys/applefork.h"
#include "sys/fileioapple.h"
#include "sys/msgapple.h"
#include "sysfixture.h"
#include "testenv.h"

namespace {

using systest::Text;

// The magic numbers at the head of a stream. The combiner picks kSingle when a data fork is among
// its entries and kDouble otherwise, even with no entries at all.
const unsigned kSingle = 0x00051600;
const unsigned kDouble = 0x00051607;
const unsigned kResourceFork = 2;

// Most significant byte first, whatever the host's byte order: Be32(0x00051607) gives the bytes 00
// 05 16 07.
std::string Be32(unsigned v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

// Keeps the low 16 bits, the last two bytes of the big-endian form: Be16(1001) gives 03 E9.
std::string Be16(unsigned v) { return Be32(v).substr(2); }

using Entries = std::vector<std::pair<unsigned, std::string>>;

// A well-formed stream: header, descriptors with their real offsets, data.
std::string Stream(unsigned magic, const Entries &entries) {
  // Magic, version, 16 filler bytes and the entry count make 4 + 4 + 16 + 2 = 26 bytes, which is
  // where the descriptors start.
  std::string s = Be32(magic) + Be32(0x00020000) + std::string(16, '\0') + Be16(entries.size());
  // Offsets count from the start of the stream, so the first entry lies behind all the 12-byte
  // descriptors. With entries of 20 and 10 bytes the offsets are 26 + 24 = 50 and 70, and the
  // stream ends at 80.
  unsigned offset = 26 + 12 * entries.size();
  for (const auto &en : entries) {
    s += Be32(en.first) + Be32(offset) + Be32(en.second.size());
    offset += en.second.size();
  }
  for (const auto &en : entries) s += en.second;
  return s;
}

// The bytes repeat only after 256 positions, since 7 and 256 share no factor. Data shifted by
// fewer bytes than that therefore compares unequal, which a run of one letter would not show.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xff);
  return s;
}

// The example of a 10-byte data fork and a 20-byte resource fork.
const std::string kData = "0123456789";
// Its length differs from that of kData, so the received byte counts tell the forks apart: 20 for
// this one alone, 30 for both.
const std::string kResource = "abcdefghijklmnopqrst";

// Keeps what it receives; takes the ids it is told to, and can be made to
// fail its writes.
class Recorder : public AppleFork {
 public:
  // An empty set means the recorder takes any id, not none.
  explicit Recorder(std::set<unsigned> ids = {}) : ids(std::move(ids)) {}
  int WillHandle(unsigned id) override { return ids.empty() || ids.count(id); }
  void WriteOpen(unsigned id, Error *) override { got.emplace_back(id, ""); }
  // Appends to the entry opened last, so WriteOpen must have come first; on an empty list back()
  // is undefined. A failed write records nothing but leaves the opened entry in the list.
  void Write(const char *buf, int len, Error *e) override {
    if (failWrites) {
      e->Sys("write", "recorder");
      return;
    }
    got.back().second.append(buf, len);
  }
  void WriteClose(Error *) override { ++closed; }

  std::set<unsigned> ids;
  // One pair for each opened entry, in order of arrival. An entry without bytes still shows up,
  // with an empty string.
  Entries got;
  // Equals got.size() once every opened entry has been closed.
  int closed = 0;
  bool failWrites = false;
};

// Feeds `stream` to the split in pieces of `piece` bytes, then ends it.
void Feed(AppleForkSplit *split, const std::string &stream, size_t piece, Error *e) {
  // Goes on after an error on purpose: the split has to ignore what follows its own failure
  // without changing the first message. An empty stream makes no Write call and goes straight to
  // Done.
  for (size_t at = 0; at < stream.size(); at += piece)
    split->Write(stream.data() + at, static_cast<int>(std::min(piece, stream.size() - at)), e);
  split->Done(e);
}

// Stops at the first result that is not positive, so an end and a failure look alike here and the
// caller has to check the Error. The piece must be at least 1, or the loop ends before reading
// anything.
std::string ReadAll(AppleForkCombine *c, int piece, Error *e) {
  std::string out(piece, '\0'), all;
  int n;
  while ((n = c->Read(&out[0], piece, e)) > 0) all.append(out.data(), n);
  return all;
}

TEST(AppleCatalog, EveryMessageFormatsAndKeepsItsOwnNumber) {
  // The set starts with the codes of MsgSupp, so a failing insert below means a clash with that
  // table or a repeat within MsgApple itself. Both tables end at a null pointer.
  std::set<int> numbers;
  for (const ErrorId *const *t = MsgSupp::table; *t; ++t) numbers.insert((*t)->UniqueCode());
  for (const ErrorId *const *t = MsgApple::table; *t; ++t) {
    EXPECT_TRUE(numbers.insert((*t)->UniqueCode()).second) << (*t)->fmt;
    Error e;
    e.Set(**t);
    // These messages take no arguments, so the formatted text must equal the format string
    // unchanged.
    EXPECT_EQ(Text(e), (*t)->fmt);
    EXPECT_EQ((*t)->ArgCount(), 0);
  }
  EXPECT_EQ(MsgApple::AppleNoHandler.Severity(), E_FATAL);
  EXPECT_EQ(MsgApple::AppleBadHeader.Severity(), E_FAILED);
}

TEST(AppleData, AccessorsAreBigEndian) {
  AppleData d;
  // Room for the 26-byte header and two 12-byte descriptors, the least that lets entry 1 be
  // addressed.
  d.Set(std::string(26 + 24, '\0').c_str(), 26 + 24);
  d.Set32(0, 0x00051607);
  d.Set16(24, 0x0102);
  // The value has its top bit set, so a byte widened with its sign would spoil the result.
  d.Set32(1, AppleData::kEntryLength, 0xA1B2C3D4);
  EXPECT_EQ(std::string(d.Text(), 4), Be32(0x00051607));
  EXPECT_EQ(d.C(24), 1u);
  EXPECT_EQ(d.C(25), 2u);
  EXPECT_EQ(d.Get16(24), 0x0102u);
  // The same field by plain offset: 26 for the header, 12 for descriptor 0, then 8 past the id and
  // the offset of descriptor 1, which makes 46.
  EXPECT_EQ(d.Get32(26 + 12 + 8), 0xA1B2C3D4u);
  EXPECT_EQ(d.Get32(1, AppleData::kEntryLength), 0xA1B2C3D4u);
  *d.S(26) = static_cast<unsigned char>(0xFF);
  // The byte at 26 is the first of entry 0's id, hence the most significant one.
  EXPECT_EQ(d.Get32(0, AppleData::kEntryId), 0xFF000000u);
}

// Entry 9 is empty and must still be opened and closed. Trying each piece size from one byte to
// the whole stream puts a cut at every place in the header, the descriptors and the data.
TEST(AppleSplit, HandsEntriesOverWhateverThePieceSize) {
  Entries entries = {
      {kResourceFork, kResource}, {9, ""}, {AppleData::kDataForkId, kData}, {3, Pattern(300, 1)}};
  std::string stream = Stream(kSingle, entries);
  for (size_t piece = 1; piece <= stream.size(); ++piece) {
    AppleForkSplit split;
    Recorder r;
    split.AddHandler(&r);
    Error e;
    Feed(&split, stream, piece, &e);
    ASSERT_FALSE(e.Test()) << piece << ": " << Text(e);
    EXPECT_EQ(r.got, entries) << piece;
    EXPECT_EQ(r.closed, 4) << piece;
  }
}

TEST(AppleSplit, FirstWillingReceiverGetsTheEntry) {
  AppleForkSplit split;
  // The second recorder takes any id, so order alone decides: the data fork must stop at the first
  // one, and the resource fork, refused there, must move on to the second.
  Recorder data({AppleData::kDataForkId}), rest;
  split.AddHandler(&data);
  split.AddHandler(&rest);
  Error e;
  Feed(&split, Stream(kDouble, {{kResourceFork, kResource}, {1, kData}}), 7, &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(data.got, (Entries{{1, kData}}));
  EXPECT_EQ(rest.got, (Entries{{kResourceFork, kResource}}));
}

struct HostileCase {
  const char *name;
  std::string stream;
  const char *message;  // "" when the stream is accepted
  // Counted over all entries. Bytes that came before the fault was noticed have already been
  // handed over, so this is often not zero for a rejected stream.
  size_t received;      // bytes the receiver may have seen
};

// All cases but the one with 1001 entries start from the same 80-byte stream: 26 bytes of header,
// 24 of descriptors, 20 of resource fork and 10 of data fork. The byte counts below follow from
// that layout.
std::vector<HostileCase> HostileCases() {
  std::string good = Stream(kSingle, {{kResourceFork, kResource}, {1, kData}});
  std::string badMagic = good, badVersion = good, cutLength = good;
  // Byte 3 is the last of the magic, and byte 5 lies in the version, turning 0x00020000 into
  // 0x00010000.
  badMagic[3] = 0x01;
  badVersion[5] = 0x01;
  // The data fork declares 0xFFFFFFFF bytes: the lengths do not add up.
  cutLength.replace(26 + 12 + 8, 4, Be32(0xFFFFFFFF));
  // One entry more than the 1000 that are still accepted. The descriptors are present in full, so
  // the count is what gets the stream refused and not a lack of bytes.
  std::string many = Be32(kSingle) + Be32(0x00020000) + std::string(16, '\0') + Be16(1001);
  many += std::string(12 * 1001, '\0');
  // The cut of 3 bytes leaves 20 + 7 = 27 bytes of data, the cut of 10 leaves the 20 of the first
  // fork. A stream that ends before its descriptors are complete, at 20 or 40 of the needed 50
  // bytes, gives no message and hands nothing over.
  return {
      {"good", good, "", 30},
      {"wrong magic", badMagic, "Bad AppleSingle/Double header.", 0},
      {"wrong version", badVersion, "Bad AppleSingle/Double header.", 0},
      {"1001 entries", many, "Bad AppleSingle/Double header.", 0},
      {"bytes after the last entry", good + "x", "AppleSingle/Double corrupted.", 30},
      {"cut inside an entry", good.substr(0, good.size() - 3), "Premature end of AppleSingle/Double data.",
       27},
      {"cut between entries", good.substr(0, good.size() - 10), "Premature end of AppleSingle/Double data.",
       20},
      {"length beyond the stream", cutLength, "Premature end of AppleSingle/Double data.", 30},
      {"cut inside the header", good.substr(0, 20), "", 0},
      {"cut inside the descriptors", good.substr(0, 40), "", 0},
      {"empty stream", "", "", 0},
  };
}

// A piece of 4096 holds each of the short streams whole, while pieces of 1 and 5 bytes make the
// split keep its state between calls. The message and the received bytes must not depend on that.
TEST(AppleSplit, HostileStreamsGiveTheirMessageInPiecesOfAnySize) {
  for (const HostileCase &c : HostileCases()) {
    for (size_t piece : {size_t{1}, size_t{5}, size_t{4096}}) {
      AppleForkSplit split;
      Recorder r;
      split.AddHandler(&r);
      Error e;
      Feed(&split, c.stream, piece, &e);
      EXPECT_EQ(Text(e), c.message) << c.name << " / " << piece;
      EXPECT_EQ(split.Failed(), *c.message != 0) << c.name;
      size_t seen = 0;
      for (const auto &en : r.got) seen += en.second.size();
      EXPECT_EQ(seen, c.received) << c.name << " / " << piece;
      // Every opened entry was closed again, also at a premature end.
      EXPECT_EQ(static_cast<size_t>(r.closed), r.got.size()) << c.name;
    }
  }
}

TEST(AppleSplit, ThousandEntriesAreAccepted) {
  Entries entries;
  // The lengths go 0, 1, 2 in turn, so empty entries lie between filled ones. The descriptors
  // alone take 12000 bytes and span many of the 333-byte pieces.
  for (unsigned i = 0; i < 1000; ++i) entries.emplace_back(i + 2, std::string(i % 3, 'x'));
  AppleForkSplit split;
  Recorder r;
  split.AddHandler(&r);
  Error e;
  Feed(&split, Stream(kDouble, entries), 333, &e);
  EXPECT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(r.got, entries);
}

TEST(AppleSplit, EntryWithoutReceiverIsFatal) {
  AppleForkSplit split;
  Recorder data({AppleData::kDataForkId});
  split.AddHandler(&data);
  Error e;
  // The data fork comes first and finds its receiver, so it is delivered in full before the
  // resource fork, which nobody takes, ends the transfer.
  Feed(&split, Stream(kSingle, {{1, kData}, {kResourceFork, kResource}}), 3, &e);
  EXPECT_EQ(Text(e), "Missing AppleSingle/Double handler.");
  EXPECT_TRUE(e.IsFatal());
  EXPECT_EQ(data.got, (Entries{{1, kData}}));
}

TEST(AppleSplit, FailureIsFinalEvenWithAFreshError) {
  AppleForkSplit split;
  Recorder r;
  split.AddHandler(&r);
  std::string stream = Stream(kSingle, {{kResourceFork, kResource}, {1, kData}});
  Error e;
  // 50 bytes are exactly the header and both descriptors, so the next piece starts with the first
  // byte of the resource fork and its write reaches the failing recorder.
  split.Write(stream.data(), 50, &e);
  r.failWrites = true;
  split.Write(stream.data() + 50, 10, &e);
  EXPECT_TRUE(e.Test());
  // The recorder would work again from here on, so anything it received now would show that the
  // split had not remembered its failure.
  r.failWrites = false;
  Error fresh;
  split.Write(stream.data() + 60, static_cast<int>(stream.size() - 60), &fresh);
  split.Done(&fresh);
  // The earlier failure is not reported a second time; a caller that drops the first Error has to
  // ask Failed().
  EXPECT_FALSE(fresh.Test());
  // The data fork was never opened, and the resource fork stayed empty.
  EXPECT_EQ(r.got.size(), 1u);
  EXPECT_EQ(r.got[0].second, "");
}

TEST(AppleCombine, ProducesDoubleOrSingleWithComputedOffsets) {
  struct Case {
    Entries entries;
    unsigned magic;
  };
  // No entries, no data fork, and a data fork behind an empty entry. The last one shows that the
  // data fork decides the magic even when it comes last.
  std::vector<Case> cases = {
      {{}, kDouble},
      {{{kResourceFork, kResource}}, kDouble},
      {{{kResourceFork, kResource}, {9, ""}, {1, kData}}, kSingle},
  };
  for (const Case &c : cases) {
    std::string expect = Stream(c.magic, c.entries);
    // Goes one past the full length, so the last round asks for more bytes than there are and must
    // get a short count.
    for (int piece = 1; piece <= static_cast<int>(expect.size()) + 1; ++piece) {
      AppleForkCombine combine;
      Error e;
      for (const auto &en : c.entries) {
        combine.WriteOpen(en.first, &e);
        // In two writes, so an entry is gathered from pieces.
        combine.Write(en.second.data(), static_cast<int>(en.second.size() / 2), &e);
        combine.Write(en.second.data() + en.second.size() / 2,
                      static_cast<int>(en.second.size() - en.second.size() / 2), &e);
        combine.WriteClose(&e);
      }
      EXPECT_EQ(combine.IsAppleSingle(), c.magic == kSingle);
      EXPECT_EQ(ReadAll(&combine, piece, &e), expect) << piece;
      EXPECT_FALSE(e.Test()) << Text(e);
      char b;
      // Reading on after the end gives 0 again, not an error or the start of the stream.
      EXPECT_EQ(combine.Read(&b, 1, &e), 0);
    }
  }
}

// Points the temporary directory at a fresh folder for one test.
class TempEnv {
 public:
  TempEnv() {
    const char *old = getenv("TEMP");
    // The flag keeps a variable that was set to nothing apart from one that was not set, so that
    // the destructor restores the right state.
    if (old) saved = old, hadOld = true;
    setenv("TEMP", dir.path().c_str(), 1);
  }
  ~TempEnv() {
    if (hadOld)
      setenv("TEMP", saved.c_str(), 1);
    else
      unsetenv("TEMP");
  }
  // The names in the folder.
  std::vector<std::string> Files() {
    // A scan that gives a null list counts as an empty folder here.
    std::unique_ptr<FileSys> d(FileSys::Create(TypeText));
    d->Set(dir.path().c_str());
    Error e;
    std::unique_ptr<StrArray> names(d->ScanDir(&e));
    std::vector<std::string> out;
    for (int i = 0; names && i < names->Count(); ++i) out.emplace_back(names->Get(i)->Text());
    return out;
  }
  // Ready before the constructor's body uses its path, and removed after the destructor's body has
  // put the variable back, so TEMP does not name a removed folder. Objects that keep temporary
  // files should be declared after the TempEnv, so that they go first.
  vxtest::TempDir dir;

 private:
  std::string saved;
  bool hadOld = false;
};

TEST(AppleCombine, LargeEntriesSpillToAPrivateTemporaryFile) {
  TempEnv tmp;
  // Too large to stay in memory: the test expects a file. In pieces of 4096 bytes this is 36 full
  // writes and one of 2544.
  std::string big = Pattern(150000, 3);
  {
    AppleForkCombine combine;
    Error e;
    combine.WriteOpen(kResourceFork, &e);
    for (size_t at = 0; at < big.size(); at += 4096)
      combine.Write(big.data() + at, static_cast<int>(std::min<size_t>(4096, big.size() - at)), &e);
    combine.WriteClose(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    // Looked at while the combiner is still alive, since the file is gone once the inner block
    // ends.
    std::vector<std::string> files = tmp.Files();
    ASSERT_EQ(files.size(), 1u);
    // No permission bits for group or others.
    EXPECT_EQ(systest::ModeOf(tmp.dir.Sub(files[0])) & 077, 0);
    EXPECT_EQ(ReadAll(&combine, 5000, &e), Stream(kDouble, {{kResourceFork, big}}));
    EXPECT_FALSE(e.Test()) << Text(e);
  }
  EXPECT_TRUE(tmp.Files().empty());
}

// An Apple file object in a fresh folder.
struct AppleFile {
  // The initializer uses dir, so dir must stay declared before file. The reverse order of
  // destruction also lets the file object go while its folder still exists.
  AppleFile() : file(systest::Make(TypeApple | TypeBinary, dir.Sub("f"))) {}
  std::string DataPath() const { return dir.Sub("f"); }
  std::string HeaderPath() const { return dir.Sub("%f"); }

  // Writes the stream in pieces and closes; the message of the close, which
  // reports the transfer's result.
  std::string Write(const std::string &stream, size_t piece, FilePerm perm = PermReadWrite) {
    // An error in here only stops the loop and is then dropped. The file object must remember the
    // failure itself and report it through the close.
    Error e;
    file->Perms(perm);
    file->Open(OpenWrite, &e);
    for (size_t at = 0; at < stream.size() && !e.Test(); at += piece)
      file->Write(stream.data() + at, static_cast<int>(std::min(piece, stream.size() - at)), &e);
    // Closed with a fresh Error, as the client's close service does.
    Error closing;
    file->Close(&closing);
    return Text(closing);
  }
  // Gives the bytes read up to an error, with the error left in e. A failed open returns at once,
  // without a close.
  std::string Read(int piece, Error *e) {
    std::string out;
    file->Open(OpenRead, e);
    if (e->Test()) return out;
    std::string buf(piece, '\0');
    int n;
    while ((n = file->Read(&buf[0], piece, e)) > 0) out.append(buf.data(), n);
    file->Close(e);
    return out;
  }

  vxtest::TempDir dir;
  std::unique_ptr<FileSys> file;
};

// The type must come back from GetType() unchanged, including the bits that play no part in
// choosing the class.
TEST(FileIOApple, CreateGivesItForBothAppleTypes) {
  for (FileSysType t : {0x201, 0x202, 0x302, 0x3201}) {
    std::unique_ptr<FileSys> f(FileSys::Create(t));
    EXPECT_NE(dynamic_cast<FileIOApple *>(f.get()), nullptr) << std::hex << t;
    EXPECT_EQ(f->GetType(), t);
  }
}

TEST(FileIOApple, HeaderFileLiesBesideTheDataFile) {
  // The "%" goes behind the last slash, or to the front when there is none.
  struct {
    const char *path, *header;
  } cases[] = {{"/w/d/f", "/w/d/%f"}, {"d/f", "d/%f"}, {"f", "%f"}, {"/f", "/%f"}};
  for (const auto &c : cases) {
    StrBuf out;
    FileIOApple::HeaderName(StrRef(c.path), &out);
    EXPECT_EQ(std::string(out.Text()), c.header);
  }
}

// Spelled out with fixed offsets instead of calling Stream(), so a mistake there cannot hide one
// in the code under test. The one entry starts at 26 + 12 = 38 and the file is 58 bytes long. It
// uses kResource and so has to stay below it, because these strings are initialized in order of
// definition.
const std::string kExampleHeader = Be32(kDouble) + Be32(0x00020000) + std::string(16, '\0') + Be16(1) +
                                   Be32(2) + Be32(38) + Be32(20) + kResource;
// The resource fork starts at 26 + 24 = 50 and the data fork at 50 + 20 = 70, for 80 bytes in all.
const std::string kExampleSingle = Be32(kSingle) + Be32(0x00020000) + std::string(16, '\0') + Be16(2) +
                                   Be32(2) + Be32(50) + Be32(20) + Be32(1) + Be32(70) + Be32(10) + kResource +
                                   kData;

TEST(FileIOApple, WritingSplitsTheStreamInPiecesOfEverySize) {
  // The data fork comes first here, the reverse of kExampleSingle, yet the two files must come out
  // the same as for the other order.
  std::string stream = Stream(kSingle, {{1, kData}, {kResourceFork, kResource}});
  for (size_t piece = 1; piece <= stream.size(); ++piece) {
    AppleFile f;
    ASSERT_EQ(f.Write(stream, piece), "") << piece;
    EXPECT_EQ(vxtest::ReadFile(f.DataPath()), kData) << piece;
    EXPECT_EQ(vxtest::ReadFile(f.HeaderPath()), kExampleHeader) << piece;
  }
}

TEST(FileIOApple, ReadingCombinesTheTwoFilesInPiecesOfEverySize) {
  for (int piece = 1; piece <= static_cast<int>(kExampleSingle.size()) + 1; ++piece) {
    AppleFile f;
    vxtest::WriteFile(f.DataPath(), kData);
    vxtest::WriteFile(f.HeaderPath(), kExampleHeader);
    Error e;
    // The header file's entries come first and the data fork last, under the single magic, with
    // offsets computed anew: the resource fork moves from 38 to 50.
    EXPECT_EQ(f.Read(piece, &e), kExampleSingle) << piece;
    EXPECT_FALSE(e.Test()) << Text(e);
  }
}

TEST(FileIOApple, WhatIsReadWritesBackTheSameFiles) {
  AppleFile f;
  vxtest::WriteFile(f.DataPath(), kData);
  vxtest::WriteFile(f.HeaderPath(), kExampleHeader);
  Error e;
  std::string stream = f.Read(4096, &e);
  // A second pair in its own folder, so that nothing left from the first can make the comparison
  // pass.
  AppleFile g;
  ASSERT_EQ(g.Write(stream, 4096), "");
  EXPECT_EQ(g.Read(4096, &e), stream);
  EXPECT_EQ(vxtest::ReadFile(g.HeaderPath()), kExampleHeader);
}

TEST(FileIOApple, HeaderFileThatHoldsTheDataForkIsReadAlone) {
  AppleFile f;
  // There is no data file at all. The header file already has entry 1, so its stream is handed on
  // as it is and the absence is no error.
  std::string single = Stream(kSingle, {{kResourceFork, kResource}, {1, kData}});
  vxtest::WriteFile(f.HeaderPath(), single);
  Error e;
  EXPECT_EQ(f.Read(100, &e), single);
  EXPECT_FALSE(e.Test()) << Text(e);
}

TEST(FileIOApple, LargeResourceForkGoesThroughTheSpillFile) {
  TempEnv tmp;
  // 204817 bytes, a size that does not fall on a 4096-byte boundary.
  std::string big = Pattern(102400 * 2 + 17, 5);
  AppleFile f;
  ASSERT_EQ(f.Write(Stream(kSingle, {{kResourceFork, big}, {1, kData}}), 4096), "");
  EXPECT_EQ(vxtest::ReadFile(f.HeaderPath()), Stream(kDouble, {{kResourceFork, big}}));
  Error e;
  EXPECT_EQ(f.Read(4096, &e), Stream(kSingle, {{kResourceFork, big}, {1, kData}}));
  EXPECT_FALSE(e.Test()) << Text(e);
  // Checked while f still exists: the spill file must go with the end of the transfer, not with
  // the file object.
  EXPECT_TRUE(tmp.Files().empty());
}

TEST(FileIOApple, MissingFilesOnRead) {
  AppleFile f;
  vxtest::WriteFile(f.DataPath(), kData);
  Error e;
  f.Read(100, &e);
  EXPECT_TRUE(e.CheckId(MsgApple::AppleReadHeader)) << Text(e);
  // Tests the start of the text only, as more detail may follow the message.
  EXPECT_EQ(Text(e).rfind("Unable to read AppleDouble Header.", 0), 0u) << Text(e);

  AppleFile g;
  // This header file holds no data fork, so unlike a complete single stream it does need the data
  // file beside it.
  vxtest::WriteFile(g.HeaderPath(), kExampleHeader);
  Error e2;
  g.Read(100, &e2);
  EXPECT_EQ(Text(e2).rfind("Unable to read AppleDouble Data.", 0), 0u) << Text(e2);
}

TEST(FileIOApple, CorruptHeaderFileFailsTheRead) {
  AppleFile f;
  vxtest::WriteFile(f.DataPath(), kData);
  // Four bytes follow the end of the only entry, at 58.
  vxtest::WriteFile(f.HeaderPath(), kExampleHeader + "junk");
  Error e;
  f.Read(100, &e);
  EXPECT_EQ(Text(e), "AppleSingle/Double corrupted.");
}

TEST(FileIOApple, FailedTransferLeavesNoFileBehind) {
  for (const HostileCase &c : HostileCases()) {
    // Accepted streams are left out, among them those that end before their descriptors are
    // complete.
    if (!*c.message) continue;
    for (size_t piece : {size_t{1}, size_t{4096}}) {
      AppleFile f;
      // For the cut streams each write succeeds and the end shows the lack of data, so it is the
      // close that must find the fault and remove both files.
      std::string got = f.Write(c.stream, piece);
      EXPECT_EQ(got, c.message) << c.name << " / " << piece;
      EXPECT_FALSE(vxtest::FileExists(f.DataPath())) << c.name;
      EXPECT_FALSE(vxtest::FileExists(f.HeaderPath())) << c.name;
    }
  }
}

TEST(FileIOApple, UnwritableHeaderFileFailsTheCloseAndDropsTheData) {
  AppleFile f;
  // A folder in the place of the header file cannot be opened for writing, not even by root, who
  // would get past mere permission bits.
  mkdir(f.HeaderPath().c_str(), 0755);
  std::string got = f.Write(Stream(kSingle, {{1, kData}, {kResourceFork, kResource}}), 4096);
  EXPECT_EQ(got.rfind("Unable to write AppleDouble Header.", 0), 0u) << got;
  EXPECT_FALSE(vxtest::FileExists(f.DataPath()));
}

TEST(FileIOApple, WrittenFilesGetThePermissionAndTime) {
  AppleFile f;
  // Set before the transfer, and expected on both files after the close.
  f.file->ModTime(1000000000L);
  ASSERT_EQ(f.Write(Stream(kSingle, {{1, kData}, {kResourceFork, kResource}}), 4096, PermReadOnly), "");
  for (const std::string &p : {f.DataPath(), f.HeaderPath()}) {
    EXPECT_EQ(systest::ModeOf(p) & 0222, 0) << p;
    // Each file is asked through a plain binary object, since the Apple object gives one time for
    // the pair.
    EXPECT_EQ(systest::Make(TypeBinary, p)->StatModTime(), 1000000000) << p;
  }
  EXPECT_EQ(f.file->Stat() & StatWritable, 0);
}

TEST(FileIOApple, PathOperationsActOnBothFiles) {
  AppleFile f;
  ASSERT_EQ(f.Write(Stream(kSingle, {{1, kData}, {kResourceFork, kResource}}), 4096), "");
  Error e;

  EXPECT_TRUE(f.file->Stat() & StatExists);
  f.file->Chmod(PermReadOnly, &e);
  EXPECT_EQ(f.file->Stat() & StatWritable, 0);
  f.file->Chmod(PermReadWrite, &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  // Checks the files themselves, as the Apple object's answer could hide that one of the two was
  // left read-only.
  for (const std::string &p : {f.DataPath(), f.HeaderPath()}) EXPECT_NE(systest::ModeOf(p) & 0200, 0) << p;

  // The time is the later of the two.
  static_cast<FileIO *>(f.file.get())->ChmodTime(1000, &e);
  int older = f.file->StatModTime();
  // A plain object on the header file's path changes that one file's time and leaves the data file
  // at 1000. The pair must then report the newer time.
  std::unique_ptr<FileSys> header(FileSys::Create(TypeBinary));
  header->Set(f.HeaderPath().c_str());
  static_cast<FileIO *>(header.get())->ChmodTime(2000, &e);
  EXPECT_GT(f.file->StatModTime(), older);

  std::unique_ptr<FileSys> target(systest::Make(TypeApple | TypeBinary, f.dir.Sub("g")));
  f.file->Rename(target.get(), &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_FALSE(vxtest::FileExists(f.DataPath()));
  EXPECT_FALSE(vxtest::FileExists(f.HeaderPath()));
  EXPECT_EQ(vxtest::ReadFile(f.dir.Sub("g")), kData);
  EXPECT_EQ(vxtest::ReadFile(f.dir.Sub("%g")), kExampleHeader);

  target->Truncate(&e);
  // ReadFile fails the test on a missing file, so these two lines also show that truncating keeps
  // both files.
  EXPECT_EQ(vxtest::ReadFile(f.dir.Sub("g")), "");
  EXPECT_EQ(vxtest::ReadFile(f.dir.Sub("%g")), "");
  target->Unlink(&e);
  EXPECT_FALSE(e.Test()) << Text(e);
  EXPECT_FALSE(vxtest::FileExists(f.dir.Sub("g")));
  EXPECT_FALSE(vxtest::FileExists(f.dir.Sub("%g")));
}

TEST(FileIOApple, FailedRenameLeavesBothPairsAsTheyWere) {
  // The header file moves first; then the data file meets a folder.
  for (bool targetHasHeader : {true, false}) {
    SCOPED_TRACE(targetHasHeader ? "target with a header file" : "target without one");
    AppleFile f;
    ASSERT_EQ(f.Write(Stream(kSingle, {{1, kData}, {kResourceFork, kResource}}), 4096), "");
    // Makes g a folder with something in it, which a rename of a plain file cannot replace.
    vxtest::WriteFile(f.dir.Sub("g/inside"), "kept");
    if (targetHasHeader) vxtest::WriteFile(f.dir.Sub("%g"), "old header");
    std::unique_ptr<FileSys> target(systest::Make(TypeApple | TypeBinary, f.dir.Sub("g")));
    Error e;
    f.file->Rename(target.get(), &e);
    EXPECT_EQ(Text(e).rfind("rename: ", 0), 0u) << Text(e);
    EXPECT_EQ(vxtest::ReadFile(f.DataPath()), kData);
    EXPECT_EQ(vxtest::ReadFile(f.HeaderPath()), kExampleHeader);
    EXPECT_EQ(vxtest::ReadFile(f.dir.Sub("g/inside")), "kept");
    // The header file had already moved when the data file failed, so it has to be moved back and
    // a replaced "%g" brought back with its old bytes.
    if (targetHasHeader) {
      EXPECT_EQ(vxtest::ReadFile(f.dir.Sub("%g")), "old header");
    } else {
      EXPECT_FALSE(vxtest::FileExists(f.dir.Sub("%g")));
    }
    // No second name is left behind: f, %f, g and perhaps %g.
    std::unique_ptr<FileSys> dir(FileSys::Create(TypeBinary));
    // Counts the folder's names to catch a backup copy left under a name this test cannot know.
    dir->Set(f.dir.path().c_str());
    std::unique_ptr<StrArray> names(dir->ScanDir(&e));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->Count(), targetHasHeader ? 4 : 3);
  }
}

TEST(FileIOApple, TemporaryPairIsNeverWrittenThroughAPlantedLink) {
  for (bool atHeader : {false, true}) {
    SCOPED_TRACE(atHeader ? "header file" : "data file");
    AppleFile f;
    // Picks the name before anything is written, which gives the test time to put a link at that
    // name or at the matching header name.
    f.file->MakeLocalTemp(f.DataPath().c_str());
    std::string data = f.file->Name();
    StrBuf header;
    FileIOApple::HeaderName(StrRef(data.c_str()), &header);
    std::string victim = f.dir.Sub("victim");
    vxtest::WriteFile(victim, "keep");
    std::string planted = atHeader ? header.Text() : data;
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);

    // The write has to fail instead of following the link, and the file the link points to must
    // keep its bytes.
    EXPECT_NE(f.Write(Stream(kSingle, {{1, kData}, {kResourceFork, kResource}}), 4096), "");
    EXPECT_EQ(vxtest::ReadFile(victim), "keep");
    // The other half of the pair must not stay behind: a refused header file takes the data file
    // with it, and a refused data file leaves no header file.
    EXPECT_FALSE(vxtest::FileExists(atHeader ? data : header.Text()));
  }
}

TEST(FileIOApple, GlobalTemporaryPairIsItsOwnersAlone) {
  // What a diff of an Apple file leaves in the shared temporary directory,
  // whatever the umask: while it is written and once it is closed.
  TempEnv tmp;
  // With a mask of 0 the system takes no bits away, so the modes seen below come from the code
  // alone. The mask belongs to the whole process and is put back at the end.
  mode_t old = umask(0);
  for (FilePerm perm : {PermReadOnly, PermReadWrite}) {
    SCOPED_TRACE(perm);
    std::unique_ptr<FileSys> f(FileSys::CreateGlobalTemp(TypeApple | TypeBinary));
    std::string data = f->Name();
    StrBuf header;
    FileIOApple::HeaderName(StrRef(data.c_str()), &header);
    Error e;
    f->Perms(perm);
    f->Open(OpenWrite, &e);
    std::string stream = Stream(kSingle, {{1, kData}, {kResourceFork, kResource}});
    f->Write(stream.data(), static_cast<int>(stream.size()), &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    // Comes before the close, because a file opened to others at first and restricted at the close
    // would pass a check made only afterwards.
    EXPECT_EQ(systest::ModeOf(data) & 077, 0) << "while written";
    f->Close(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    for (const std::string &p : {data, std::string(header.Text())})
      EXPECT_EQ(systest::ModeOf(p) & 077, 0) << p;
  }
  umask(old);
}

TEST(FileIOApple, DeleteOnCloseRemovesBothFiles) {
  AppleFile f;
  f.file->SetDeleteOnClose();
  ASSERT_EQ(f.Write(Stream(kSingle, {{1, kData}, {kResourceFork, kResource}}), 4096), "");
  // Destroys the file object while the folder stays, so the files are gone through the object's
  // own doing and not through the removal of the folder.
  f.file.reset();
  EXPECT_FALSE(vxtest::FileExists(f.DataPath()));
  EXPECT_FALSE(vxtest::FileExists(f.HeaderPath()));
}

}  // namespace
