/*
 * Small helpers that run code in a forked child and push bytes through file objects, reporting
 * file errors in the caller's Error.
 */
#include "sysfixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace systest {

int RunUnprivileged(const std::function<int()> &fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, since setgid would be refused once setuid has given up root.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(255);
    _exit(fn());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  // Only the low eight bits of fn's result survive, so 256 comes back as 0, and both 255 and -1
  // come back as -1.
  return code == 255 ? -1 : code;
}

std::string Text(const Error &e) {
  StrBuf buf;
  e.Fmt(buf);
  return std::string(buf.Text(), buf.Length());
}

std::unique_ptr<FileSys> Make(FileSysType type, const std::string &path) {
  std::unique_ptr<FileSys> f(FileSys::Create(type));
  if (f) f->Set(path.c_str());
  return f;
}

void WriteVia(FileSysType type, const std::string &path, const std::string &bytes, Error *e,
              CharSetCvt *cvt) {
  auto f = Make(type, path);
  f->Perms(PermReadWrite);
  f->Open(OpenWrite, e);
  if (e->Test()) return;
  f->Translator(cvt);
  f->Write(bytes.data(), static_cast<int>(bytes.size()), e);
  f->Close(e);
}

std::string ReadVia(FileSysType type, const std::string &path, int chunk, Error *e, CharSetCvt *cvt) {
  auto f = Make(type, path);
  f->Open(OpenRead, e);
  std::string out;
  if (e->Test()) return out;
  f->Translator(cvt);
  std::string buf(chunk, '\0');
  // Zero or a negative count ends the loop; what was read before a failure is still returned, so
  // callers check e.
  int n;
  while ((n = f->Read(&buf[0], chunk, e)) > 0) out.append(buf.data(), n);
  f->Close(e);
  return out;
}

int ModeOf(const std::string &path) {
  // lstat reports on a symlink itself, not its target.
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace systest
