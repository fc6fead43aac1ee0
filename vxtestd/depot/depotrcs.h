// The RCS tools as the depot uses them: an archive is made with "rcs -i",
// revisions go in with "rcs ci" and come out with "rcs co". The rcs
// program is found on PATH once and run directly: "ci" and "co" are
// often scripts that start a shell and sed first. Each tool runs as a
// child with an argument vector (never through a shell), its standard
// input empty, its standard error kept for the message of a failure.
// Check-ins go in batches, many files to a run.
//
// Depot revision N is RCS revision 1.N. Archives keep their content
// unexpanded ("-ko"; "-kb" for binary files), so what comes out is exactly
// what went in. A deleted revision is checked in with the state "dead".

#ifndef VX_VXTESTD_DEPOT_DEPOTRCS_H
#define VX_VXTESTD_DEPOT_DEPOTRCS_H

#include <ctime>
#include <string>
#include <vector>

// What one change checks in: the same author, log and date for all.
struct RcsChange {
  std::string user;
  std::string log;
  time_t date = 0;
};

// One file of a check-in: `work` goes in as the next revision of
// `archive` (made when it does not exist). Both names must end in the
// same file name (the tools pair them by it); `work` is consumed.
struct RcsCheckinFile {
  std::string archive, work;
  bool dead = false;    // the revision deletes the file
  bool binary = false;  // how a new archive stores its content
  std::string note;     // a line the log of this file's revision adds (none when empty)
};

// Runs `argv` (argv[0] absolute, or looked up on PATH); standard output
// goes to the file `outPath` (created or emptied) or, when it is empty,
// is discarded. False with `error` set when the tool could not run or did
// not end with 0.
bool RunTool(const std::vector<std::string> &argv, const std::string &outPath, std::string *error);

// Checks the files in, in as few runs of the tools as their kinds allow
// (a file with a note of its own takes a run of its own);
// each archive's new revision is the one after its head (depot revision N
// is RCS 1.N, so that is the depot's next). False with the tool's message
// when a run failed (the archives of that run are then not to be used).
bool RcsCheckin(const std::vector<RcsCheckinFile> &files, const RcsChange &c, std::string *error);

// Writes revision `rev` of `archive` to `outPath`.
bool RcsCheckout(const std::string &archive, int rev, const std::string &outPath, std::string *error);

#endif
