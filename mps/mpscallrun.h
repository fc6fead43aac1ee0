// RunMpscall: the whole mpscall program, so that main() only hands over its
// arguments. It calls a procedure of a local service and prints the answer
// in the list text form:
//   mpscall [-v VERSION] SERVICE PROCEDURE [ARG...]
//   mpscall --help | --version
// getopt may reorder argv. Returns the exit status: 0 on an answer, 2 on a
// usage error or when nothing serves the name, 3 on an error answer, 1 on a
// bad argument or any other failure.

#ifndef VX_MPS_MPSCALLRUN_H
#define VX_MPS_MPSCALLRUN_H

int RunMpscall(int argc, char **argv);

#endif
