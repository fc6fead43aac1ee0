// DiffFiles, DiffFilesTo: the whole diff of two named files in one call, as
// the vxdiff tool and the client's built-in diff run it: both files read as
// plain bytes, compared with the given flags, the result written to a file,
// to standard output or to an open stream.

#ifndef VX_DIFF_DIFFFILES_H
#define VX_DIFF_DIFFFILES_H

#include <cstdio>

class DiffFlags;
class Error;

// Writes the differences of the files at `pathA` and `pathB` to a new file
// at `outPath`, or to standard output when it is null. Returns 1 when the
// files differ and 0 when they do not; on failure `e` is set (open, read or
// write, with the path) and the result means nothing.
int DiffFiles(const char *pathA, const char *pathB, const DiffFlags &flags, const char *outPath, Error *e);
// The same, written to `out`, which stays open and unflushed: the caller
// owns the stream and checks its write errors. On failure to read the files
// nothing is written.
int DiffFilesTo(FILE *out, const char *pathA, const char *pathB, const DiffFlags &flags, Error *e);

#endif
