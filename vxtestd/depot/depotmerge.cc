#include "vxtestd/depot/depotmerge.h"

#include <algorithm>

namespace {

constexpr size_t kMaxTable = 4 * 1024 * 1024;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// A changed region: base lines [bs, be) became other lines [os, oe).
struct Hunk {
  size_t bs, be, os, oe;
};

std::vector<Hunk> Compare(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  size_t pre = 0;
  while (pre < a.size() && pre < b.size() && a[pre] == b[pre]) ++pre;
  size_t suf = 0;
  while (suf < a.size() - pre && suf < b.size() - pre && a[a.size() - 1 - suf] == b[b.size() - 1 - suf])
    ++suf;
  size_t n = a.size() - pre - suf, m = b.size() - pre - suf;
  std::vector<Hunk> hunks;
  if (n == 0 && m == 0) return hunks;
  if (n == 0 || m == 0 || (n + 1) * (m + 1) > kMaxTable) {
    hunks.push_back({pre, pre + n, pre, pre + m});
    return hunks;
  }
  // lcs[i][j]: common lines of a[pre+i..] and b[pre+j..].
  std::vector<unsigned> lcs((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> unsigned & { return lcs[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      at(i, j) = a[pre + i] == b[pre + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  size_t i = 0, j = 0, hi = 0, hj = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[pre + i] == b[pre + j]) {
      if (hi != i || hj != j) hunks.push_back({pre + hi, pre + i, pre + hj, pre + j});
      hi = ++i;
      hj = ++j;
    } else if (j < m && (i == n || at(i, j + 1) >= at(i + 1, j))) {
      ++j;
    } else {
      ++i;
    }
  }
  if (hi != i || hj != j) hunks.push_back({pre + hi, pre + i, pre + hj, pre + j});
  return hunks;
}

// Where base position p lies in the other text, for a p at the edge of a
// region: its start comes before an insertion at p, its end after one.
size_t Map(const std::vector<Hunk> &hunks, size_t p, bool end) {
  long long offset = 0;
  for (const Hunk &h : hunks) {
    if (h.be > p || (!end && h.bs == p)) break;
    offset += static_cast<long long>(h.oe - h.os) - static_cast<long long>(h.be - h.bs);
  }
  return static_cast<size_t>(static_cast<long long>(p) + offset);
}

std::string Join(const std::vector<std::string> &lines, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) s += lines[i];
  return s;
}

bool Touches(const Hunk &h, size_t bs, size_t be) {
  return h.bs < be || (h.bs == be && (h.bs == h.be || bs == be));
}

void Add(std::vector<MergePiece> *out, int bits, const std::string &text) {
  if (!text.empty()) out->push_back({bits, text});
}

}  // namespace

std::vector<MergePiece> MergeThree(const std::string &baseText, const std::string &theirText,
                                   const std::string &yourText) {
  std::vector<std::string> base = Lines(baseText), theirs = Lines(theirText), yours = Lines(yourText);
  std::vector<Hunk> th = Compare(base, theirs), yh = Compare(base, yours);
  std::vector<MergePiece> out;
  out.push_back({0x0F, ""});
  size_t ti = 0, yi = 0, done = 0;
  while (ti < th.size() || yi < yh.size()) {
    // A region: the next hunk and every hunk of either side that overlaps
    // it. Changes to neighbouring lines stay apart; insertions at one
    // place, or next to a change, go together.
    size_t bs = std::min(ti < th.size() ? th[ti].bs : base.size(), yi < yh.size() ? yh[yi].bs : base.size());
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
    Add(&out, 0x0F, Join(base, done, bs));
    std::string b = Join(base, bs, be);
    std::string t = Join(theirs, Map(th, bs, false), Map(th, be, true));
    std::string y = Join(yours, Map(yh, bs, false), Map(yh, be, true));
    if (their && !your) {
      Add(&out, 0x05, b);
      Add(&out, 0x0A, t);
    } else if (your && !their) {
      Add(&out, 0x03, b);
      Add(&out, 0x0C, y);
    } else if (t == y) {
      Add(&out, 0x01, b);
      Add(&out, 0x0E, t);
    } else {
      out.push_back({0x11, b});
      out.push_back({0x1A, t});
      out.push_back({0x1C, y});
      // The end marker is written when common text follows a conflict.
      out.push_back({0x0F, ""});
    }
    done = be;
  }
  Add(&out, 0x0F, Join(base, done, base.size()));
  return out;
}
