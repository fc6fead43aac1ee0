/*
 * Reads a stream byte by byte into a fixed buffer; the first problem sets the status and stops the
 * storing, but not the reading.
 */
#include "support/textline.h"

TextLineStatus ReadTextLine(FILE *in, char *buf, int size) {
  TextLineStatus status = TextLineRead;
  int len = 0;
  bool any = false;
  int c;
  while ((c = getc(in)) != EOF) {
    // A bare newline counts too, which tells an empty line from the end of input.
    any = true;
    if (c == '\n') break;
    if (status != TextLineRead) continue;
    if (c == 0)
      status = TextLineNul;
    else if (len < size - 1)
      buf[len++] = static_cast<char>(c);
    else
      status = TextLineTooLong;
  }
  buf[len] = 0;
  return any ? status : TextLineEnd;
}
