// The RCS tools as the depot uses them: an archive is made with "rcs",
// revisions go in with "ci" and come out with "co". Each tool runs as a
// child with an argument vector (never through a shell), its standard
// input empty, its standard error kept for the message of a failure.
//
// Depot revision N is RCS revision 1.N. Archives keep their content
// unexpanded ("-ko"; "-kb" for binary files), so what comes out is exactly
// what went in. A deleted revision is checked in with the state "dead".

#ifndef VX_VXTESTD_DEPOT_DEPOTRCS_H
#define VX_VXTESTD_DEPOT_DEPOTRCS_H

#include <ctime>
#include <string>
#include <vector>

struct RcsRevision {
  int rev = 0;
  std::string user;
  std::string log;
  time_t date = 0;
  bool dead = false;
  bool binary = false;  // how a new archive stores its content
};

// Runs `argv` (argv[0] looked up on PATH); standard output goes to the file
// `outPath` (created or emptied) or, when it is empty, is discarded. False
// with `error` set when the tool could not run or did not end with 0.
bool RunTool(const std::vector<std::string> &argv, const std::string &outPath, std::string *error);

// Checks `work` in as a new revision of `archive`, making the archive when
// it does not exist. Both names must end in the same file name (the tools
// pair them by it); `work` is consumed.
bool RcsCheckin(const std::string &archive, const std::string &work, const RcsRevision &r,
                std::string *error);

// Writes revision `rev` of `archive` to `outPath`.
bool RcsCheckout(const std::string &archive, int rev, const std::string &outPath, std::string *error);

#endif
