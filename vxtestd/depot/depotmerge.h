// The three-way merge the server streams to a client that resolves a file:
// base, their and your files compared line by line with the diff engine
// (base to theirs, then base to yours), and walked as regions. Each region
// becomes pieces marked with the bits the client's merge reads: 0x01 base,
// 0x02 theirs, 0x04 yours, 0x08 merged result, 0x10 conflict.
//
// A piece is a byte range of one of the three files, never a copy: the
// merge holds two of the files in memory only while it compares them,
// and the session sends the pieces from the files. The paths are the
// caller's and the files must stay as they are until the pieces are sent.

#ifndef VX_VXTESTD_DEPOT_DEPOTMERGE_H
#define VX_VXTESTD_DEPOT_DEPOTMERGE_H

#include <string>
#include <vector>

// Which of the three files a piece comes from.
enum MergeFile { kMergeBase = 0, kMergeTheirs = 1, kMergeYours = 2 };

// A stretch of one file and the bits that say which texts it belongs to.
struct MergePiece {
  int bits;
  int file;            // a MergeFile
  long long from, to;  // byte range in that file, end exclusive
};

// The pieces of the merge of the files at `paths` (base, theirs, yours),
// led by an empty piece of common text (so that a change at the very
// start is counted as one); every conflict is followed by another (so
// that its end marker is written even when a change comes next). False
// with `error` set when a file cannot be read.
bool MergeThree(const std::string paths[3], std::vector<MergePiece> *out, std::string *error);

#endif
