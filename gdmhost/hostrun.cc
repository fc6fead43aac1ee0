#include "gdmhost/hostrun.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "support/cmdline.h"

namespace gdmhost {

namespace {

// Values borrowed from argv, so nothing here is freed; an option that was not given reaches the
// plug-in as NULL.
struct Options {
  char *s0 = nullptr;
  char *s1 = nullptr;
  char *s3 = nullptr;
  char *s4 = nullptr;
  int flags = 0;
};

// One call: its name and the arguments after it.
struct Call {
  std::string name;
  std::vector<char *> args;
};

const char kUsage[] =
    "usage: gdmhost [-s0 TEXT] [-s1 TEXT] [-s3 VERSION] [-s4 TEXT] [-flags N] [-recurse] [-size]\n"
    "               PLUGIN CALL [ARG...] [+ CALL [ARG...]]...\n"
    "       gdmhost --help | --version\n"
    "options (before PLUGIN) take one dash or two (-size, --size), a value attached\n"
    "(-s3=1.2) or next\n"
    "calls: name version exit isdir hasversion begin done op status needsubmit needupdate\n"
    "       history contents manageable unmanaged costatus delstatus modstatus perms\n"
    "       serverisdir ckinvers ckoutvers updatevers cowho ciwho colocpaths all\n";

void PrintInt(FILE *out, int v) { fprintf(out, "answer: %d\n", v); }

// For strings the plug-in keeps: they are printed and not freed, unlike those given to
// PrintOwnedStr.
void PrintStr(FILE *out, const char *s) { fprintf(out, "answer: %s\n", Quote(s).c_str()); }

// An owned string answer: print it, then free it as its owner.
void PrintOwnedStr(FILE *out, char *s) {
  PrintStr(out, s);
  free(s);
}

void PrintOwnedList(FILE *out, char **list) {
  PrintStrlist(out, list);
  gdmifsFreeStrlist(list);
}

// Takes over the list: it is freed before returning, so a handler must not use it afterwards.
void PrintTree(FILE *out, GdmIfsFileInfoElem *list) {
  if (!list) {
    fputs("answer: NULL\n", out);
  } else {
    fputs("answer:\n", out);
    PrintFileInfo(out, list, 1);
  }
  gdmIfsFreeFileInfoLists(list);
}

void PrintOwnedHistory(FILE *out, GdmIfsVersHistInfoElem *list) {
  PrintHistory(out, list);
  gdmIfsFreeVersHistInfoLists(list);
}

using Handler = void (*)(const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out);

// HostMain compares minArgs with the argument count before any handler runs, which is why handlers
// index args[0] and args[1] without checking. "all" is checked for one argument only, so an entry
// from "status" on must not need more.
struct CallKind {
  const char *name;
  size_t minArgs;
  Handler run;
};

// The arguments after the first, NULL-terminated, as an operation gets them.
struct Rest {
  // For "op ci a b" this holds a, b, NULL; for "op ci" just the NULL. The strings stay argv's, but
  // the array dies with this object, so it has to be a named local that outlives the plug-in call.
  explicit Rest(const Call &c) {
    if (c.args.size() > 1) list.assign(c.args.begin() + 1, c.args.end());
    list.push_back(nullptr);
  }
  std::vector<char *> list;
};

// These expand inside the handlers and depend on their parameters being called o and c. They
// differ in the flags, which sit between s1 and s3.
#define FILE_ARGS o.s0, o.s1, o.s3, o.s4, c.args[0]
#define FLAG_ARGS o.s0, o.s1, o.flags, o.s3, o.s4, c.args[0]

// Every call, in slot order; the per-file ones from "status" on are what
// "all" asks.
// clang-format off
const CallKind kCalls[] = {
    {"name", 0, [](const GdmWrapFuncs *t, const Options &, const Call &, FILE *out) { PrintStr(out, t->getWrapName()); }},
    {"version", 0, [](const GdmWrapFuncs *t, const Options &, const Call &, FILE *out) { PrintInt(out, t->verifyServerVersion()); }},
    {"exit", 0, [](const GdmWrapFuncs *t, const Options &, const Call &, FILE *out) { t->exit(); fputs("answer: (none)\n", out); }},
    {"isdir", 1, [](const GdmWrapFuncs *t, const Options &, const Call &c, FILE *out) { PrintInt(out, t->fileIsDirectory(c.args[0])); }},
    {"hasversion", 2, [](const GdmWrapFuncs *t, const Options &, const Call &c, FILE *out) { PrintInt(out, t->fileHasVersion(c.args[0], c.args[1])); }},
    {"begin", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) {
       Rest r(c);
       t->beginOperation(o.s0, o.s1, c.args[0], r.list.data());
       fputs("answer: (none)\n", out);
     }},
    {"done", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) {
       Rest r(c);
       t->doneOperation(o.s0, o.s1, c.args[0], r.list.data());
       fputs("answer: (none)\n", out);
     }},
    {"op", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) {
       Rest r(c);
       // Starts at -1, so a plug-in that leaves the status alone does not appear to have reported
       // 0.
       int status = -1;
       char **result = t->operation(o.s0, o.s1, c.args[0], r.list.data(), &status);
       fprintf(out, "status: %d\n", status);
       PrintOwnedList(out, result);
     }},
    {"status", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintTree(out, t->getStsAndDirExpand(FLAG_ARGS)); }},
    {"needsubmit", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) {
       // The number after the file is optional; atoi also turns a word that is no number into 0.
       PrintTree(out, t->getNeedSubmitFiles(FLAG_ARGS, c.args.size() > 1 ? atoi(c.args[1]) : 0));
     }},
    {"needupdate", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) {
       PrintTree(out, t->getNeedUpdateFiles(FLAG_ARGS, c.args.size() > 1 ? atoi(c.args[1]) : 0));
     }},
    {"history", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintOwnedHistory(out, t->getVersHistory(FLAG_ARGS)); }},
    {"contents", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintOwnedStr(out, t->getFileContents(FLAG_ARGS)); }},
    {"manageable", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintInt(out, t->isManageable(FLAG_ARGS)); }},
    {"unmanaged", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintInt(out, t->isFileUnmanaged(FILE_ARGS)); }},
    {"costatus", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintStr(out, t->getCoFileStatus(FILE_ARGS)); }},
    {"delstatus", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintStr(out, t->getDelFileStatus(FILE_ARGS)); }},
    {"modstatus", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintStr(out, t->getModFileStatus(FILE_ARGS)); }},
    {"perms", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintStr(out, t->getFilePermissionStatus(FILE_ARGS)); }},
    {"serverisdir", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintInt(out, t->serverFileIsDirectory(FILE_ARGS)); }},
    {"ckinvers", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintOwnedStr(out, t->getCkinVers(FILE_ARGS)); }},
    {"ckoutvers", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintOwnedStr(out, t->getCkoutVers(FILE_ARGS)); }},
    {"updatevers", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintOwnedStr(out, t->getUpdateVers(FILE_ARGS)); }},
    {"cowho", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintOwnedList(out, t->getCoWhoUsers(FILE_ARGS)); }},
    {"ciwho", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintOwnedStr(out, t->getCiWhoUser(FILE_ARGS)); }},
    {"colocpaths", 1, [](const GdmWrapFuncs *t, const Options &o, const Call &c, FILE *out) { PrintOwnedList(out, t->getCoLocPaths(FILE_ARGS)); }},
};
// clang-format on

#undef FILE_ARGS
#undef FLAG_ARGS

// Gives null for "all" as well, since that is no table entry; HostMain handles the name itself.
const CallKind *FindCall(const std::string &name) {
  for (const CallKind &k : kCalls) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

// The heading uses the table's name, not the one typed, so under "all" each answer shows which
// question it belongs to. The slot is printed right after the handler, before another call can
// change it.
void RunCall(const GdmWrapFuncs *t, const Options &o, const CallKind &kind, const Call &c, FILE *out) {
  // The error slot belongs to one question at a time, as in the server.
  gdmIfsInitError();
  fprintf(out, "== %s", kind.name);
  for (char *a : c.args) fprintf(out, " %s", a);
  fputs("\n", out);
  kind.run(t, o, c, out);
  PrintErrorSlot(out);
}

enum { kS0, kS1, kS3, kS4, kFlags, kRecurse, kSize, kHelp, kVersion };
const std::vector<CmdOption> kOptions = {
    {"s0", 0, true},       {"s1", 0, true},    {"s3", 0, true},    {"s4", 0, true},       {"flags", 0, true},
    {"recurse", 0, false}, {"size", 0, false}, {"help", 0, false}, {"version", 0, false},
};

// Reads the options into `o`; a mistake comes back as its one-line text.
std::string ParseOptions(CmdLine &cl, Options *o, int *asked) {
  char **slots[] = {&o->s0, &o->s1, &o->s3, &o->s4};
  for (int opt; (opt = cl.Next()) != CmdLine::kEnd;) {
    if (opt == CmdLine::kBad) return cl.Why();
    if (opt <= kS4) {
      *slots[opt] = const_cast<char *>(cl.Value());
    } else if (opt == kFlags) {
      char *end;
      o->flags = static_cast<int>(strtol(cl.Value(), &end, 0));
      if (!*cl.Value() || *end)
        return std::string("option '-flags' takes a number, not '") + cl.Value() + "'";
    } else if (opt == kRecurse || opt == kSize) {
      o->flags |= opt == kRecurse ? GDMIFS_RECURSE : GDMIFS_SIZE;
    } else {
      *asked = opt;
    }
  }
  return "";
}

// The calls of the operands after the plug-in, "+" between calls.
std::string ParseCalls(const std::vector<char *> &operands, std::vector<Call> *calls) {
  for (size_t i = 1; i < operands.size(); ++i) {
    bool separator = strcmp(operands[i], "+") == 0;
    if (separator && ++i >= operands.size()) return "no call after +";
    if (separator || calls->empty()) {
      calls->push_back(Call{operands[i], {}});
    } else {
      calls->back().args.push_back(operands[i]);
    }
  }
  if (calls->empty()) return "no call named";
  for (const Call &c : *calls) {
    const CallKind *k = FindCall(c.name);
    if (!k && c.name != "all") return "unknown call " + c.name;
    if (c.args.size() < (k ? k->minArgs : 1)) return "missing argument for " + c.name;
  }
  return "";
}

}  // namespace

// Escaping keeps each string on one output line, and a missing string prints as NULL without
// quotes, distinct from the text "NULL". Bytes are read as unsigned so that those from 0x80 up, as
// in UTF-8, pass through unchanged; as negative chars they would fall below 0x20 and be escaped.
std::string Quote(const char *s) {
  if (!s) return "NULL";
  std::string q = "\"";
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
    switch (*p) {
      case '\\':
        q += "\\\\";
        break;
      case '"':
        q += "\\\"";
        break;
      case '\n':
        q += "\\n";
        break;
      case '\t':
        q += "\\t";
        break;
      default:
        if (*p < 0x20 || *p == 0x7f) {
          // Byte 0x1b gives \x1b, four characters and the ending NUL, which fits in eight.
          char hex[8];
          snprintf(hex, sizeof hex, "\\x%02x", *p);
          q += hex;
        } else {
          q += static_cast<char>(*p);
        }
    }
  }
  return q + "\"";
}

void PrintFileInfo(FILE *out, const GdmIfsFileInfoElem *list, int depth) {
  for (const GdmIfsFileInfoElem *e = list; e; e = e->next) {
    // The empty string padded to depth * 2 makes the indent: two spaces at depth 1, four in its
    // subList.
    fprintf(out, "%*s%s name=%s path=%s\n", depth * 2, "", e->isDir ? "dir " : "file", Quote(e->name).c_str(),
            Quote(e->path).c_str());
    if (e->subList) PrintFileInfo(out, e->subList, depth + 1);
  }
}

// NULL can mean a failure or that no version matched; the error slot printed afterwards tells them
// apart.
void PrintHistory(FILE *out, const GdmIfsVersHistInfoElem *list) {
  if (!list) {
    fputs("answer: NULL\n", out);
    return;
  }
  int n = 0;
  for (const GdmIfsVersHistInfoElem *e = list; e; e = e->next) ++n;
  fprintf(out, "answer: %d version%s\n", n, n == 1 ? "" : "s");
  for (const GdmIfsVersHistInfoElem *e = list; e; e = e->next) {
    fprintf(out, "  version %s\n", Quote(e->version).c_str());
    fprintf(out, "    author %s\n", Quote(e->author).c_str());
    fprintf(out, "    parent %s\n", Quote(e->parent).c_str());
    fprintf(out, "    date %s\n", Quote(e->date).c_str());
    fprintf(out, "    size %s\n", Quote(e->size).c_str());
    fprintf(out, "    dmState %s\n", Quote(e->dmState).c_str());
    fprintf(out, "    description %s\n", Quote(e->description).c_str());
  }
}

void PrintStrlist(FILE *out, char **list) {
  if (!list) {
    fputs("answer: NULL\n", out);
    return;
  }
  // A list without strings prints this line alone, which differs from the NULL answer.
  fputs("answer:\n", out);
  for (char **p = list; *p; ++p) fprintf(out, "  %s\n", Quote(*p).c_str());
}

void PrintErrorSlot(FILE *out) {
  int level = gdmIfsGetErrLevel();
  if (level == 0) {
    fputs("error slot: 0\n", out);
    return;
  }
  const char *name = gdmIfsErrStringFromLevel(level);
  fprintf(out, "error slot: %d %s %s\n", level, name ? name : "-", Quote(gdmIfsGetErrMsg()).c_str());
}

int HostMain(int argc, char **argv, FILE *out, FILE *err) {
  // The options were always spelt with one dash (-s0, -recurse); they end
  // at the plug-in, as the calls' own arguments may start with "-".
  CmdLine cl("gdmhost", argc, argv, kOptions, CmdLine::kSingleDash | CmdLine::kOptionsFirst);
  Options o;
  int asked = -1;
  std::string mistake = ParseOptions(cl, &o, &asked);
  if (!mistake.empty()) return cl.Fail(err, mistake);
  if (cl.Answered(asked == kHelp, asked == kVersion, kUsage, out)) return 0;
  std::vector<char *> operands = cl.Operands();
  if (operands.empty()) return cl.Fail(err, "no plug-in named");
  const char *plugin = operands[0];
  std::vector<Call> calls;
  mistake = ParseCalls(operands, &calls);
  if (!mistake.empty()) return cl.Fail(err, mistake);

  void *handle = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    fprintf(err, "gdmhost: cannot load %s: %s\n", plugin, dlerror());
    return 1;
  }
  auto *table = static_cast<GdmWrapFuncs *>(dlsym(handle, "gdmvxWrapFuncs"));
  auto **pointer = static_cast<GdmWrapFuncs **>(dlsym(handle, "xxgdmvxWrapFuncs"));
  if (!table || !pointer || *pointer != table) {
    fprintf(err, "gdmhost: %s has no usable gdmvxWrapFuncs/xxgdmvxWrapFuncs\n", plugin);
    dlclose(handle);
    return 1;
  }
  fprintf(out, "plugin: %s\n", plugin);
  fprintf(out, "wrap name: %s\n", Quote(table->getWrapName()).c_str());
  fprintf(out, "version check: %d\n", table->verifyServerVersion());
  const CallKind *firstPerFile = FindCall("status");
  for (const Call &c : calls) {
    if (c.name != "all") {
      RunCall(table, o, *FindCall(c.name), c, out);
      continue;
    }
    for (const CallKind *k = firstPerFile; k != std::end(kCalls); ++k) RunCall(table, o, *k, c, out);
  }
  fflush(out);
  // End the plug-in's use as a host does before unloading it.
  table->exit();
  dlclose(handle);
  return 0;
}

}  // namespace gdmhost
