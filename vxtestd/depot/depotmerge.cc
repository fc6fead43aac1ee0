#include "vxtestd/depot/depotmerge.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "diff/diffanalyze.h"
#include "diff/diffflags.h"
#include "diff/sequence.h"
#include "support/error.h"
#include "sys/filesys.h"
#include "vxtestd/testdrpc.h"

namespace {

// A changed region: base lines [bs, be) became lines [os, oe) of the
// other file, which are its bytes [obs, obe).
struct Hunk {
  size_t bs, be, os, oe;
  long long obs, obe;
};

// The changes from base to other, by the diff engine (byte-exact lines,
// no bound on the size of the files it gives up at); the byte offsets of
// the base's lines too when `baseOff` is given. Both files are in memory
// only for the length of the call.
bool Compare(const std::string &basePath, const std::string &otherPath, std::vector<Hunk> *hunks,
             std::vector<long long> *baseOff, std::string *error) {
  std::unique_ptr<FileSys> a(FileSys::Create(TypeBinary)), b(FileSys::Create(TypeBinary));
  a->Set(basePath.c_str());
  b->Set(otherPath.c_str());
  DiffFlags flags;
  Error e;
  auto sa = std::make_unique<Sequence>(a.get(), flags, &e);
  std::unique_ptr<Sequence> sb;
  if (!e.Test()) sb = std::make_unique<Sequence>(b.get(), flags, &e);
  if (e.Test()) {
    *error = TestdErrorText(e);
    return false;
  }
  DiffAnalyze d(sa.get(), sb.get());
  for (const Snake *s = d.Snakes(); s && s->next; s = s->next) {
    const Snake *n = s->next;
    if (s->endA == n->startA && s->endB == n->startB) continue;
    hunks->push_back({static_cast<size_t>(s->endA), static_cast<size_t>(n->startA),
                      static_cast<size_t>(s->endB), static_cast<size_t>(n->startB),
                      static_cast<long long>(sb->Off(s->endB)), static_cast<long long>(sb->Off(n->startB))});
  }
  if (baseOff) {
    baseOff->resize(static_cast<size_t>(sa->Count()) + 1);
    for (int i = 0; i <= sa->Count(); ++i) (*baseOff)[static_cast<size_t>(i)] = sa->Off(i);
  }
  return true;
}

// Where a base line position lies in the other file, in bytes, for a
// position at the edge of a region: its start comes before an insertion
// there, its end after one. Positions are asked in file order, so the
// hunks before them are summed once.
class Mapper {
 public:
  Mapper(const std::vector<Hunk> &h, const std::vector<long long> &off) : h(h), off(off) {}
  long long At(size_t p, bool end) {
    while (i < h.size() && h[i].be <= p && h[i].bs < p) delta += Delta(h[i++]);
    long long d = delta;
    for (size_t j = i; end && j < h.size() && h[j].bs == p && h[j].be == p; ++j) d += Delta(h[j]);
    return off[p] + d;
  }

 private:
  long long Delta(const Hunk &x) const { return (x.obe - x.obs) - (off[x.be] - off[x.bs]); }
  const std::vector<Hunk> &h;
  const std::vector<long long> &off;
  size_t i = 0;
  long long delta = 0;
};

bool Touches(const Hunk &h, size_t bs, size_t be) {
  return h.bs < be || (h.bs == be && (h.bs == h.be || bs == be));
}

void Add(std::vector<MergePiece> *out, int bits, int file, long long from, long long to) {
  if (from < to) out->push_back({bits, file, from, to});
}

// Whether two byte ranges of two files hold the same bytes.
bool SameBytes(int fa, long long a, int fb, long long b, long long n) {
  char x[65536], y[65536];
  while (n > 0) {
    size_t want = static_cast<size_t>(std::min<long long>(n, sizeof x));
    if (pread(fa, x, want, a) != static_cast<ssize_t>(want) ||
        pread(fb, y, want, b) != static_cast<ssize_t>(want) || std::memcmp(x, y, want) != 0)
      return false;
    a += static_cast<long long>(want);
    b += static_cast<long long>(want);
    n -= static_cast<long long>(want);
  }
  return true;
}

// Closes the descriptors of the two files compared by content.
struct Fds {
  int theirs = -1, yours = -1;
  ~Fds() {
    if (theirs >= 0) close(theirs);
    if (yours >= 0) close(yours);
  }
};

}  // namespace

bool MergeThree(const std::string paths[3], std::vector<MergePiece> *out, std::string *error) {
  std::vector<Hunk> th, yh;
  std::vector<long long> off;
  if (!Compare(paths[kMergeBase], paths[kMergeTheirs], &th, &off, error) ||
      !Compare(paths[kMergeBase], paths[kMergeYours], &yh, nullptr, error))
    return false;
  Fds fds;
  fds.theirs = open(paths[kMergeTheirs].c_str(), O_RDONLY | O_CLOEXEC);
  fds.yours = open(paths[kMergeYours].c_str(), O_RDONLY | O_CLOEXEC);
  if (fds.theirs < 0 || fds.yours < 0) {
    *error = "open: " + paths[fds.theirs < 0 ? kMergeTheirs : kMergeYours] + ": " + std::strerror(errno);
    return false;
  }
  Mapper tm(th, off), ym(yh, off);
  size_t lines = off.size() - 1;
  out->push_back({0x0F, kMergeBase, 0, 0});
  size_t ti = 0, yi = 0, done = 0;
  while (ti < th.size() || yi < yh.size()) {
    // A region: the next hunk and every hunk of either side that overlaps
    // it. Changes to neighbouring lines stay apart; insertions at one
    // place, or next to a change, go together.
    size_t bs = std::min(ti < th.size() ? th[ti].bs : lines, yi < yh.size() ? yh[yi].bs : lines);
    size_t be = bs;
    bool any = true, their = false, your = false;
    while (any) {
      any = false;
      if (ti < th.size() && Touches(th[ti], bs, be)) {
        be = std::max(be, th[ti++].be);
        their = any = true;
      }
      if (yi < yh.size() && Touches(yh[yi], bs, be)) {
        be = std::max(be, yh[yi++].be);
        your = any = true;
      }
    }
    Add(out, 0x0F, kMergeBase, off[done], off[bs]);
    long long ts = tm.At(bs, false), te = tm.At(be, true), ys = ym.At(bs, false), ye = ym.At(be, true);
    if (their && !your) {
      Add(out, 0x05, kMergeBase, off[bs], off[be]);
      Add(out, 0x0A, kMergeTheirs, ts, te);
    } else if (your && !their) {
      Add(out, 0x03, kMergeBase, off[bs], off[be]);
      Add(out, 0x0C, kMergeYours, ys, ye);
    } else if (te - ts == ye - ys && SameBytes(fds.theirs, ts, fds.yours, ys, te - ts)) {
      Add(out, 0x01, kMergeBase, off[bs], off[be]);
      Add(out, 0x0E, kMergeTheirs, ts, te);
    } else {
      out->push_back({0x11, kMergeBase, off[bs], off[be]});
      out->push_back({0x1A, kMergeTheirs, ts, te});
      out->push_back({0x1C, kMergeYours, ys, ye});
      // The end marker is written when common text follows a conflict.
      out->push_back({0x0F, kMergeBase, off[be], off[be]});
    }
    done = be;
  }
  Add(out, 0x0F, kMergeBase, off[done], off[lines]);
  return true;
}
