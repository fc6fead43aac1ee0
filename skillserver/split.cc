#include "skillserver/split.h"

#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool IsQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

// The field an option letter fills; null for -s (read and dropped) and for
// letters that are not options.
char *OptionField(char letter, SkillOptions *o, bool *known) {
  *known = true;
  switch (letter) {
    case 'p':
      return o->port;
    case 'x':
      return o->xfile;
    case 'i':
      return o->ifile;
    case 'o':
    case 'a':
      return o->ofile;
    case 'c':
      return o->client;
    case 'd':
      return o->cwd;
    case 'u':
      return o->user;
    case 's':
      return nullptr;
    default:
      *known = false;
      return nullptr;
  }
}

}  // namespace

char *skip_spc(char *text) {
  while (IsSpace(*text)) ++text;
  return text;
}

char *copy_nspc(char *text, char **dest) {
  char *d = *dest;
  while (*text && !IsSpace(*text)) *d++ = *text++;
  *d = 0;
  *dest = d;
  return text;
}

char *handle_options(char *line, SkillOptions *o) {
  std::memset(o, 0, sizeof *o);
  char *p = line;
  for (;;) {
    p = skip_spc(p);
    if (*p != '-') return p;
    bool known;
    char *field = OptionField(p[1], o, &known);
    if (!known) return p;
    if (p[1] == 'a') o->append = 1;
    p = skip_spc(p + 2);
    // -s takes its word into a scratch buffer that nobody reads.
    char scratch[kSkillBufSize];
    char *dest = field ? field : scratch;
    p = copy_nspc(p, &dest);
  }
}

int split_quote_args(char *text, char **argv, char **storage) {
  int count = 0;
  char *out = *storage;
  char *p = text;
  for (;;) {
    p = skip_spc(p);
    if (!*p) break;
    argv[count++] = out;
    while (*p && !IsSpace(*p)) {
      if (IsQuote(*p)) {
        char *close = std::strchr(p + 1, *p);
        if (close) {
          std::memcpy(out, p + 1, close - p - 1);
          out += close - p - 1;
          p = close + 1;
          continue;
        }
        // An unpaired quote is an ordinary character.
      }
      *out++ = *p++;
    }
    *out++ = 0;
  }
  argv[count] = nullptr;
  *storage = out;
  return count;
}
