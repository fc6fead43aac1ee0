#include "skillserver/skillloop.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "client/clientapi.h"
#include "skillserver/skillclientuser.h"
#include "skillserver/split.h"
#include "support/error.h"
#include "support/signaler.h"
#include "support/strbuf.h"
#include "support/textline.h"

const char kSkillDone[] = "vxskillservercmddone";
const char kSkillDoneErr[] = "vxskillservercmddoneerr";

namespace {

// How long the last line (empty, or the end of input) and the disconnect
// after it may take.
constexpr unsigned kLastLineSeconds = 5;

// The redirections of one line, undone in reverse once it has run.
struct Redirections {
  FILE *savedOut = nullptr;
  int savedIn = -1;

  void Undo() {
    if (savedIn >= 0) {
      close(redirect_in);
      redirect_in = savedIn;
      savedIn = -1;
    }
    if (savedOut) {
      std::fclose(redirect_out);
      redirect_out = savedOut;
      savedOut = nullptr;
    }
  }
};

// The marker joins what standard output holds back: one write.
void WriteMarker() {
  std::fflush(stderr);
  std::fputs(error ? kSkillDoneErr : kSkillDone, stdout);
  error = 0;
  std::fflush(stdout);
}

void RunOnce(ClientApi *api, int argc, char **argv, const StrPtr *extra) {
  // With no arguments at all this sets nothing and runs the help request.
  api->SetArgv(argc - 1, argv + 1);
  if (extra) api->SetVar(StrRef::null, *extra);
  api->Run(argv[0]);
}

void RunArgumentFile(ClientApi *api, int argc, char **argv, FILE *xf) {
  char piece[kSkillBufSize];
  StrBuf extra;
  while (std::fgets(piece, sizeof piece, xf)) {
    int n = static_cast<int>(std::strlen(piece));
    if (n && piece[n - 1] == '\n') --n;
    extra.Set(piece, n);
    RunOnce(api, argc, argv, &extra);
  }
  std::fclose(xf);
}

// Formats "\nvxskillserver going down on N\n" without stdio, which is not
// safe to call from a signal handler.
int GoingDownText(int sig, char *out) {
  static const char head[] = "\nvxskillserver going down on ";
  int n = sizeof head - 1;
  std::memcpy(out, head, n);
  char digits[12];
  int d = 0;
  unsigned v = sig < 0 ? 0u - static_cast<unsigned>(sig) : static_cast<unsigned>(sig);
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (sig < 0) out[n++] = '-';
  while (d) out[n++] = digits[--d];
  out[n++] = '\n';
  return n;
}

}  // namespace

void RunSkillLine(ClientApi *api, char *line) {
  SkillOptions o;
  char *rest = handle_options(line, &o);
  char *argv[kSkillBufSize];
  char args[kSkillBufSize];
  char *storage = args;
  int argc = split_quote_args(rest, argv, &storage);

  if (o.port[0]) api->SetPort(o.port);

  Redirections r;
  if (o.ofile[0]) {
    // "e": no tool a command starts inherits the line's files.
    FILE *f = std::fopen(o.ofile, o.append ? "ae" : "we");
    if (!f) {
      std::printf("Error: Failed to open append pipe %s\n", o.ofile);
      std::fflush(stdout);
      return;
    }
    r.savedOut = redirect_out;
    redirect_out = f;
  }
  if (o.ifile[0]) {
    int fd = open(o.ifile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::printf("Error: Failed to open read pipe %s\n", o.ifile);
      std::fflush(stdout);
      r.Undo();
      return;
    }
    r.savedIn = redirect_in;
    redirect_in = fd;
  }
  FILE *xf = nullptr;
  if (o.xfile[0]) {
    xf = std::fopen(o.xfile, "re");
    if (!xf) {
      std::printf("Failed to open -x file %s for read\n", o.xfile);
      std::fflush(stdout);
      r.Undo();
      return;
    }
  }

  if (o.client[0]) api->SetClient(o.client);
  if (o.cwd[0]) api->SetCwd(o.cwd);
  if (o.user[0]) api->SetUser(o.user);

  // A connection that failed, broke, or was closed by either side is opened
  // again for this line. Whether that worked is not looked at here: the
  // command reports a failure itself. The last line (empty, or the end of
  // input) is not worth a new connection: the caller wants the program
  // gone, and a connect to an unreachable host could keep it for minutes.
  Error reconnect;
  if (keep_going) api->Reconnect(&reconnect);

  if (xf)
    RunArgumentFile(api, argc, argv, xf);
  else
    RunOnce(api, argc, argv, nullptr);

  r.Undo();
  WriteMarker();
}

void catch_alarm(int sig) {
  keep_going = 0;
  // The interrupt clean-ups (temporary files of a transfer in progress, the
  // terminal's echo during a hidden prompt) must run before the process
  // goes, or an abandoned command would leave its pieces behind.
  signaler.Intr();
  // A flush is not safe here; what standard output holds back lies at the
  // start of its buffer, and stdio counts it.
  char text[64];
  int n = GoingDownText(sig, text);
  size_t held = __fpending(stdout);
  ssize_t ignored = held ? write(1, skill_out_buffer, held) : 0;
  ignored = write(1, text, n);
  (void)ignored;
  _exit(0);
}

int RunSkillServer() {
  // Fully buffered in a buffer of our own, which catch_alarm writes out:
  // what the inherited operations write without flushing (help text,
  // "files differ") leaves with the next output or the done marker.
  std::setvbuf(stdout, skill_out_buffer, _IOFBF, sizeof skill_out_buffer);
  redirect_out = stdout;
  skillClientUser ui;
  ClientApi api(&ui);
  signaler.Catch();
  static const int kCaught[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
  for (int sig : kCaught) std::signal(sig, catch_alarm);

  // A failed connection is not reported here: every command then reports it.
  Error e;
  api.Init(&e);

  char line[kSkillBufSize];
  while (keep_going) {
    line[0] = 0;
    TextLineStatus got = ReadTextLine(stdin, line, kSkillBufSize);
    if (got == TextLineTooLong || got == TextLineNul) {
      // Running a cut-off part of a line could do something never asked
      // for; the whole line is refused and the caller still gets a marker.
      if (got == TextLineTooLong)
        std::printf("Error: Command line longer than %d characters; ignored.\n", kSkillLineMax);
      else
        std::printf("Error: Command line holds a NUL byte; ignored.\n");
      std::fputs(kSkillDoneErr, stdout);
      std::fflush(stdout);
      continue;
    }
    // An empty line or end of input still runs (as the help request), then ends the loop.
    if (!line[0]) {
      keep_going = 0;
      // The caller wants the program gone: a server that stopped answering
      // must not keep it waiting for that request or for the disconnect.
      // Going down on the alarm is going down on a handled signal.
      std::signal(SIGALRM, catch_alarm);
      alarm(kLastLineSeconds);
    }
    RunSkillLine(&api, line);
  }

  api.Final(&e);
  return 0;
}
