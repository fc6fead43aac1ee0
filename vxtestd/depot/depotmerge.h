// The three-way merge the server streams to a client that resolves a file:
// base, their and your texts cut into lines, compared base to theirs and
// base to yours, and walked as regions. Each region becomes pieces marked
// with the bits the client's merge reads: 0x01 base, 0x02 theirs, 0x04
// yours, 0x08 merged result, 0x10 conflict.
//
// Texts are plain strings owned by the caller; the pieces are new strings.
// The line comparison is a longest common subsequence between what the
// texts do not share at their start and end; past a bound on its table it
// takes the whole middle as changed (a valid, coarser merge).

#ifndef VX_VXTESTD_DEPOT_DEPOTMERGE_H
#define VX_VXTESTD_DEPOT_DEPOTMERGE_H

#include <string>
#include <vector>

// A stretch of text and the bits that say which texts it belongs to.
struct MergePiece {
  int bits;
  std::string text;
};

// The pieces, led by an empty piece of common text (so that a change at
// the very start is counted as one); every conflict is followed by another
// (so that its end marker is written even when a change comes next).
std::vector<MergePiece> MergeThree(const std::string &base, const std::string &theirs,
                                   const std::string &yours);

#endif
