// DiffFiles: the whole diff of two named files in one call, as the vxdiff
// tool and the client's built-in diff run it: both files read as plain
// bytes, compared with the given flags, the result written to a file or to
// standard output.

#ifndef VX_DIFF_DIFFFILES_H
#define VX_DIFF_DIFFFILES_H

class DiffFlags;
class Error;

// Writes the differences of the files at `pathA` and `pathB` to a new file
// at `outPath`, or to standard output when it is null. Returns 1 when the
// files differ and 0 when they do not; on failure `e` is set (open, mmap or
// write, with the path) and the result means nothing.
int DiffFiles(const char *pathA, const char *pathB, const DiffFlags &flags, const char *outPath, Error *e);

#endif
