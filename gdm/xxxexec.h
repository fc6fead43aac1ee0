// Child command execution: runs a program with its standard output and
// standard error collected through pipes, with the interrupt-type signals
// caught while it runs, and decodes how it ended. Also the whole-file read
// used by the archive reader.
//
// After a run the caller owns out.buf and err.buf (each NULL or from malloc)
// and frees them with free.
#ifndef VX_GDM_XXXEXEC_H
#define VX_GDM_XXXEXEC_H

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>

#include "gdm/xxxstate.h"

// One captured stream of the child.
struct XxxOutStream {
  int fd;         // read end of the pipe
  char *buf;      // collected bytes, NUL-terminated after collection; NULL when none
  int size;       // capacity of buf, not counting the byte kept for the NUL
  long long len;  // bytes read so far; a counted-only stream may pass 2 GiB
  int flags;      // kKeepNone
};

// Count the bytes of a stream but keep none of them.
constexpr int kKeepNone = 0x1;

// Clear it to zero before a run, except for the flags wanted.
struct XxxCommand {
  XxxOutStream out;
  XxxOutStream err;
  int status;  // exit code, or the signal that ended or stopped the child
};

// Child states as WaitForChild returns them.
enum XxxChildState { kChildExited = 0, kChildSignaled = 1, kChildStopped = 2, kChildRunning = 3 };

// Size of the caller-provided first buffer of each stream.
constexpr int kCmdInitialBuf = 1024;

// Runs program with the fixed arguments (a NULL-terminated list, or NULL) and
// then the further arguments (ending with NULL; empty ones are skipped).
// Returns 0 when the child exited by itself and no interrupt arrived, else
// 1; the exit code is in cmd->status either way.
int xxxRunCommand(XxxCommand *cmd, const char *program, char **fixedArgs, ...);

// Starts the child with both outputs on fresh pipes. 0 in the parent after a
// start; 1 when the pipes or the fork failed.
int ForkExec(XxxCommand *cmd, pid_t *pid, const char *program, char **fixedArgs, va_list more);
// Reads both streams to their end and closes them. 0 on success, 1 on failure.
int GetCommandOutput(XxxCommand *cmd);
// One read into the stream, growing its buffer when full. initial is the
// caller's first buffer. Returns bytes read, 0 at end, -1 on error.
int readCmdData(XxxOutStream *s, char *initial);
// Waits for pid (retrying when interrupted), stores the decoded status and
// returns the child state. A wait that fails otherwise gives kChildRunning.
int WaitForChild(pid_t pid, int *status);

// Installs handler (or sSigHandler when NULL) for SIGINT, SIGHUP, SIGQUIT and
// SIGTERM, saving the old ones. 1 when all four were installed, else 0.
int PreventInterrupts(void (*handler)(int));
// Puts the saved handlers back; returns whether an interrupt arrived.
int AllowInterrupts();
int GotInterrupt();
void sSigHandler(int sig);

// A private copy of a whole regular file (from malloc), its length in *len;
// NULL when it cannot be opened, is not a regular file, is empty, or came out
// shorter than its size (it was cut while we read it). A copy rather than a
// mapping: a file truncated under a mapping kills the reader with SIGBUS,
// and archives live in folders that other users can write.
void *xxxMapFile(const char *path, size_t *len);
// Releases what xxxMapFile gave.
void xxxUnMapFile(void *addr, size_t len);

#endif
