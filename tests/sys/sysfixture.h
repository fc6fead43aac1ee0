// Helpers shared by the file-layer tests: running a piece of code in a
// forked child as an unprivileged user, and small file makers.

#ifndef VX_TESTS_SYS_SYSFIXTURE_H
#define VX_TESTS_SYS_SYSFIXTURE_H

#include <functional>
#include <memory>
#include <string>

#include "support/error.h"
#include "sys/filesys.h"

namespace systest {

// Runs fn in a forked child, as the user "nobody" when we are root, and
// returns its exit status (fn's result), or -1 when the child could not
// drop its privileges.
int RunUnprivileged(const std::function<int()> &fn);

// The error's text, formatted without flags.
std::string Text(const Error &e);

// A file object of the type with the path set.
std::unique_ptr<FileSys> Make(FileSysType type, const std::string &path);

// Writes bytes through a fresh object of the type, translated by cvt when
// given, and closes it; the permission given is read-write so tests can
// rewrite the file.
void WriteVia(FileSysType type, const std::string &path, const std::string &bytes, Error *e,
              CharSetCvt *cvt = nullptr);
// Reads through a fresh object, translated by cvt when given, in reads of
// `chunk` bytes.
std::string ReadVia(FileSysType type, const std::string &path, int chunk, Error *e,
                    CharSetCvt *cvt = nullptr);

// The permission bits of a path, -1 if it cannot be looked at.
int ModeOf(const std::string &path);

}  // namespace systest

#endif
