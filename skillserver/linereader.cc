#include "skillserver/linereader.h"

#include "skillserver/split.h"

SkillLineStatus ReadSkillLine(FILE *in, char *buf) {
  int len = 0;
  bool tooLong = false;
  bool any = false;
  int c;
  while ((c = getc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    // Past the limit the rest of the line is still consumed, so that no
    // fragment of it is ever taken as a command of its own.
    if (len < kSkillLineMax)
      buf[len++] = static_cast<char>(c);
    else
      tooLong = true;
  }
  buf[tooLong ? 0 : len] = 0;
  if (tooLong) return SkillLineTooLong;
  return any ? SkillLineRead : SkillLineEnd;
}
