// The command loop of the command server: one vx command per line of
// standard input, run through a `ClientApi` built on `skillClientUser`,
// each followed by a done marker on standard output without a line end.
//
// Everything the loop owns (the user interface, the client, the per-line
// buffers) lives for one call of RunSkillServer.

#ifndef VX_SKILLSERVER_SKILLLOOP_H
#define VX_SKILLSERVER_SKILLLOOP_H

class ClientApi;

// The done markers; the loop writes one after every line it runs.
extern const char kSkillDone[];     // "vxskillservercmddone"
extern const char kSkillDoneErr[];  // "vxskillservercmddoneerr"

// Connects, serves lines until an empty line, end of input or a handled
// signal, disconnects. Returns the exit status, which is always 0.
int RunSkillServer();

// Applies the options of `line`, connects again when the connection is
// dead, runs its command (once per line of a -x file), undoes the
// redirections and writes the done marker. A file that
// cannot be opened gets its message and neither a run nor a marker.
void RunSkillLine(ClientApi *api, char *line);

// The handler of hang-up, interrupt, quit, broken pipe and termination,
// and of the alarm that bounds the last line: says so on standard output
// and ends the process with status 0.
void catch_alarm(int sig);

#endif
