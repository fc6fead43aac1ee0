// A small service for the transport's tests, served in a forked child by the
// tests themselves and by the mpstestsrv program for mpscall:
//   echo   any arguments     -> the list of its arguments
//   concat "tt"              -> the two strings joined
//   touch  no arguments      -> counts a call and answers the count
//   count  no arguments      -> how many times touch ran
//   typed  "tlgxfs"          -> t (a symbol), having checked every letter
//   quit   no arguments      -> t; the server ends at the next turn of its loop

#ifndef VX_TESTS_MPS_MPSTESTSERVICE_H
#define VX_TESTS_MPS_MPSTESTSERVICE_H

namespace mpstest {

// Defines the procedures and exports them as service/version, collecting
// lists made during calls. 0 on success.
int ExportTestService(const char *service, const char *version);

}  // namespace mpstest

#endif
