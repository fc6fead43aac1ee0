// Reads one line of text from a stdio stream into a caller's buffer, always
// to the end of the line: whatever part of a line does not fit, or follows
// a NUL byte, is read and dropped, never left for the next read. The
// command server's loop and the answers to prompts read the same stream
// this way, so no piece of an answer is ever taken for a command.

#ifndef VX_SUPPORT_TEXTLINE_H
#define VX_SUPPORT_TEXTLINE_H

#include <cstdio>

enum TextLineStatus {
  TextLineRead,     // a whole line (possibly empty), its line end removed
  TextLineEnd,      // end of input before any character: the buffer is empty
  TextLineTooLong,  // more than size - 1 characters: the first size - 1 are kept
  TextLineNul,      // a NUL byte: the text before it is kept
};

// Reads up to and including the next newline into `buf` of `size` bytes,
// which always ends with a NUL. A last line without a newline counts as a
// line.
TextLineStatus ReadTextLine(FILE *in, char *buf, int size);

#endif
