#include "skillserver/skillclientuser.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

int redirect_in = 0;
FILE *redirect_out = stdout;
volatile sig_atomic_t keep_going = 1;
int error = 0;
char skill_out_buffer[kSkillOutBuffer];

namespace {

constexpr int kChunk = 4096;

// Standard output holds the latest write back (see the header); what it
// held before leaves now, so only one output at a time waits there.
void Begin(FILE *f) {
  if (f == stdout) std::fflush(stdout);
}

void End(FILE *f) {
  if (f != stdout) std::fflush(f);
}

void WriteAll(FILE *f, const char *data, size_t length) {
  Begin(f);
  if (length) std::fwrite(data, 1, length, f);
  End(f);
}

// One read from the input of the line. Standard input goes through stdin,
// which the command loop reads lines from and may already have buffered.
int ReadSome(char *room) {
  if (redirect_in == 0) {
    size_t n = std::fread(room, 1, kChunk, stdin);
    // Bytes read before an error are handed over first; the failure shows as -1 only once a call
    // reads nothing.
    return n ? static_cast<int>(n) : (std::ferror(stdin) ? -1 : 0);
  }
  ssize_t n;
  do {
    n = read(redirect_in, room, kChunk);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

}  // namespace

skillClientUser::~skillClientUser() = default;

void skillClientUser::InputData(StrBuf *buf, Error *) {
  buf->Clear();
  for (;;) {
    int had = buf->Length();
    char *room = buf->Alloc(kChunk);
    int n = ReadSome(room);
    // Alloc has already counted the whole chunk in the length, so it is cut back to the bytes that
    // arrived. After a failed read the data from earlier chunks is kept.
    buf->SetLength(had + (n > 0 ? n : 0));
    if (n <= 0) break;
  }
  buf->Terminate();
}

void skillClientUser::OutputError(char *errBuf) {
  error = 1;
  WriteAll(stdout, errBuf, std::strlen(errBuf));
}

void skillClientUser::OutputInfo(char level, char *data) {
  const char *indent = level == '1' ? "... " : level == '2' ? "... ... " : "";
  Begin(redirect_out);
  std::fputs(indent, redirect_out);
  std::fputs(data, redirect_out);
  std::fputc('\n', redirect_out);
  End(redirect_out);
}

void skillClientUser::OutputBinary(char *data, int length) {
  WriteAll(redirect_out, data, length > 0 ? static_cast<size_t>(length) : 0);
}

void skillClientUser::OutputText(char *data, int length) {
  WriteAll(redirect_out, data, length > 0 ? static_cast<size_t>(length) : 0);
}

void skillClientUser::Waiting() { std::fflush(stdout); }
