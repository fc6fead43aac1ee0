// The terminal side of the default user interface: output, errors and
// prompts. The tools (editor, diff, merge, shell commands) are in
// clientusertools.cc.

#include "client/clientuser.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "support/error.h"
#include "support/msgclient.h"
#include "support/noecho.h"
#include "support/strdict.h"
#include "support/textline.h"

ClientUser::~ClientUser() = default;

void ClientUser::InputData(StrBuf *buf, Error *e) {
  buf->Clear();
  constexpr int kChunk = 4096;
  for (;;) {
    int had = buf->Length();
    char *room = buf->Alloc(kChunk);
    ssize_t n;
    do {
      n = read(0, room, kChunk);
    } while (n < 0 && errno == EINTR);
    buf->SetLength(had + (n > 0 ? static_cast<int>(n) : 0));
    if (n <= 0) break;
  }
  buf->Terminate();
}

void ClientUser::HandleError(Error *e) {
  StrBuf text;
  e->Fmt(text, Error::EF_NEWLINE);
  OutputError(text.Text());
}

void ClientUser::Message(Error *e) {
  if (!e->IsInfo()) {
    HandleError(e);
    return;
  }
  StrBuf text;
  e->Fmt(text);
  OutputInfo(static_cast<char>('0' + e->GetGeneric()), text.Text());
}

void ClientUser::OutputError(char *errBuf) {
  std::fflush(stdout);
  std::fputs(errBuf, stderr);
}

void ClientUser::OutputInfo(char level, char *data) {
  if (level == '1')
    std::fputs("... ", stdout);
  else if (level == '2')
    std::fputs("... ... ", stdout);
  std::fputs(data, stdout);
  std::fputc('\n', stdout);
}

void ClientUser::OutputBinary(char *data, int length) { std::fwrite(data, 1, length, stdout); }

void ClientUser::OutputText(char *data, int length) { std::fwrite(data, 1, length, stdout); }

void ClientUser::OutputStat(StrDict *dict) {
  StrRef name, value;
  StrBuf line;
  for (int i = 0; dict->GetVar(i, name, value); ++i) {
    if (name == "func") continue;
    line.Clear();
    line << name << " " << value;
    bool other = name.Length() >= 5 && !std::strncmp(name.Text(), "other", 5);
    OutputInfo(other ? '2' : '1', line.Text());
  }
  OutputInfo('0', StrBuf::nullStrBuf);
}

void ClientUser::Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e) {
  std::fwrite(msg.Text(), 1, msg.Length(), stdout);
  std::fflush(stdout);

  // Echo comes back on every way out of here: the destructor on return,
  // the interrupt callback NoEcho registers on an interrupt.
  std::unique_ptr<NoEcho> hidden;
  if (noEcho) hidden = std::make_unique<NoEcho>();

  // Read to the end of the line whatever it holds: standard input may also
  // be where commands come from, and no rest of an answer may become one.
  char line[1024];
  rsp.Clear();
  TextLineStatus got = ReadTextLine(stdin, line, sizeof line);
  if (got == TextLineEnd) {
    e->Set(MsgClient::Eof);
    return;
  }
  rsp.Set(line);
  if (got == TextLineRead) return;
  Error cut;
  cut.Set(got == TextLineTooLong ? MsgClient::AnswerTooLong : MsgClient::AnswerNul);
  HandleError(&cut);
}

void ClientUser::ErrorPause(char *errBuf, Error *e) {
  OutputError(errBuf);
  StrBuf ignored;
  Prompt(StrRef("Hit return to continue..."), ignored, 0, e);
}

void ClientUser::Help(char *const *help) {
  for (; *help; ++help) {
    std::fputs(*help, stdout);
    std::fputc('\n', stdout);
  }
}

FileSys *ClientUser::File(FileSysType type) { return FileSys::Create(type); }

void ClientUser::Finished() {}

void ClientUser::Waiting() {}
