// The default user interface's tools: the editor, the diff and merge
// programs and the pager, each run as one shell command.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "client/clientuser.h"
#include "client/enviro.h"
#include "diff/difffiles.h"
#include "diff/diffflags.h"
#include "support/error.h"
#include "support/msgclient.h"
#include "support/signaler.h"

namespace {

bool IsTextKind(const FileSys *f) {
  int kind = f->GetType() & TypeKindMask;
  return kind == TypeText || kind == TypeUnicode;
}

// Single quotes keep every character literal for the shell except the
// single quote itself, which is closed, escaped and reopened.
void AppendQuoted(StrBuf &cmd, const char *arg) {
  cmd << " '";
  for (const char *p = arg; *p; ++p) {
    if (*p == '\'')
      cmd << "'\\''";
    else
      cmd.Append(p, 1);
  }
  cmd << "'";
}

}  // namespace

Enviro *ClientUser::ToolEnviro() const { return clientEnviro ? clientEnviro : &enviro; }

const char *ClientUser::Tool(Enviro *env, const char *name, const char *fallback) {
  if (const char *v = env->Get(name)) return v;
  const char *v = std::getenv(fallback);
  return v && *v ? v : nullptr;
}

void ClientUser::Edit(FileSys *f1, Error *e) { Edit(f1, ToolEnviro(), e); }

void ClientUser::Edit(FileSys *f1, Enviro *env, Error *e) {
  if (!IsTextKind(f1)) {
    e->Set(MsgClient::CantEdit) << f1->Path();
    return;
  }
  const char *editor = Tool(env, "VXEDITOR", "EDITOR");
  if (!editor) editor = "vi";
  RunCmd(editor, f1->Name(), nullptr, nullptr, nullptr, nullptr, e);
}

void ClientUser::Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e) {
  if (!IsTextKind(f1) || !IsTextKind(f2)) {
    if (f1->Compare(f2, e)) std::fputs("(... files differ ...)\n", stdout);
    return;
  }
  const char *differ = Tool(ToolEnviro(), "VXDIFF", "DIFF");
  const char *pager = doPage ? Tool(ToolEnviro(), "VXPAGER", "PAGER") : nullptr;
  if (!differ) {
    BuiltinDiff(f1, f2, pager, diffFlags, e);
    return;
  }
  if (diffFlags && *diffFlags) {
    StrBuf flags;
    flags << "-" << diffFlags;
    RunCmd(differ, flags.Text(), f1->Name(), f2->Name(), nullptr, pager, e);
  } else {
    RunCmd(differ, f1->Name(), f2->Name(), nullptr, nullptr, pager, e);
  }
}

void ClientUser::BuiltinDiff(FileSys *f1, FileSys *f2, const char *pager, char *diffFlags, Error *e) {
  DiffFlags flags;
  flags.Init(diffFlags);
  if (!pager) {
    std::fflush(stdout);
    DiffFilesTo(stdout, f1->Path().Text(), f2->Path().Text(), flags, e);
    std::fflush(stdout);
    return;
  }

  // The temporary file is created exclusively and for its owner only;
  // the diff writes through a stream on a duplicate of its descriptor.
  std::unique_ptr<FileSys> temp(FileSys::CreateGlobalTemp(f1->GetType()));
  if (!temp) temp.reset(FileSys::CreateGlobalTemp(TypeBinary));
  temp->Open(OpenWrite, e);
  FILE *out = nullptr;
  if (!e->Test()) {
    int fd = dup(temp->GetFd());
    out = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!out) {
      if (fd >= 0) close(fd);
      e->Sys("fdopen", temp->Name());
    }
  }
  if (out) {
    DiffFilesTo(out, f1->Path().Text(), f2->Path().Text(), flags, e);
    if (std::fclose(out) != 0) e->Sys("write", temp->Name());
  }
  temp->Close(e);
  if (!e->Test()) RunCmd(pager, temp->Name(), nullptr, nullptr, nullptr, nullptr, e);
  temp->Cleanup();
}

void ClientUser::Merge(FileSys *base, FileSys *leg1, FileSys *leg2, FileSys *result, Error *e) {
  const char *merger = Tool(ToolEnviro(), "VXMERGE", "MERGE");
  if (!merger) {
    e->Set(MsgClient::NoMerger);
    return;
  }
  RunCmd(merger, base->Name(), leg1->Name(), leg2->Name(), result->Name(), nullptr, e);
}

void ClientUser::RunCmd(const char *command, const char *arg1, const char *arg2, const char *arg3,
                        const char *arg4, const char *pager, Error *e) {
  StrBuf cmd;
  cmd << command;
  for (const char *arg : {arg1, arg2, arg3, arg4})
    if (arg) AppendQuoted(cmd, arg);
  if (pager) cmd << " | " << pager;

  std::fflush(stdout);
  // The interrupt is the tool's while it runs. Afterwards the handler found
  // here comes back as it was: Catch would install the library's own in
  // place of a program's, which then ends differently on an interrupt.
  struct sigaction before;
  sigaction(SIGINT, nullptr, &before);
  signaler.Block();
  int status = std::system(cmd.Text());
  (void)status;  // a tool's own failure is the tool's to report
  sigaction(SIGINT, &before, nullptr);
}
