// RunVxcvt: the whole vxcvt program, so that main() only hands over its
// arguments. It converts files between UTF-8 and a client character set
// with the client's own converters and writes the result to standard
// output:
//   vxcvt -f SET -t SET [FILE...]   (FILE "-" or none: standard input)
//   vxcvt -l                        (the sets it converts)
//   vxcvt --help | --version
// getopt may reorder argv. Returns the exit status: 0 done, 1 a character
// could not be converted or a file could not be read or written, 2 a usage
// error, an unknown set or no converter between the two.

#ifndef VX_I18N_TOOLS_VXCVTRUN_H
#define VX_I18N_TOOLS_VXCVTRUN_H

int RunVxcvt(int argc, char **argv);

#endif
