// RunVxdiff: the whole vxdiff program, so that main() only hands over its
// arguments. It runs the diff engine on two files, as the client's diff
// does, and writes the result to standard output:
//   vxdiff [-FLAGS]... FILE1 FILE2   (FILE "-": standard input)
//   vxdiff --help | --version
// getopt may reorder argv. Returns the exit status: 0 when the files are
// equal, 1 when they differ, 2 on trouble or a usage error.

#ifndef VX_DIFF_VXDIFFRUN_H
#define VX_DIFF_VXDIFFRUN_H

int RunVxdiff(int argc, char **argv);

#endif
