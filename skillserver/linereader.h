// Reads one command line from a stdio stream into a caller's buffer of
// kSkillBufSize bytes. The command loop, the adapter's InputData and the
// inherited Prompt all read standard input through the same stdio stream,
// so bytes read ahead for one of them are never lost to the others.

#ifndef VX_SKILLSERVER_LINEREADER_H
#define VX_SKILLSERVER_LINEREADER_H

#include <cstdio>

enum SkillLineStatus {
  SkillLineRead,     // a line (possibly empty), its line end removed
  SkillLineEnd,      // end of input before any character: the buffer is empty
  SkillLineTooLong,  // more than kSkillLineMax characters: read to its end and dropped
};

// Reads up to and including the next newline. A last line without a
// newline counts as a line. On SkillLineTooLong the buffer is empty.
SkillLineStatus ReadSkillLine(FILE *in, char *buf);

#endif
