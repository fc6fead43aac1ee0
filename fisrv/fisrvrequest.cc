/*
 * Turns one transport call into one reply list. gdmIfsMsgHandler checks the argument count,
 * decodes the arguments into a GdmIfsRequest and a string list of files, and hands both to
 * gdmIfsHandleRequests. A begin, done or operation request is passed on once with the whole file
 * list; any other request goes file by file through HandleFile, whose handlers add to one shared
 * GdmIfsTailList. Apart from the end flags cleared on entry, a request's state lives in locals
 * passed down the calls.
 */
#include "fisrv/fisrvrequest.h"

#include <strings.h>

#include <cstdio>

#include "fisrv/fisrvlist.h"
#include "fisrv/fisrvmain.h"
#include "gdm/dm.h"

namespace {

struct Keyword {
  const char *word;
  int bit;
};

// "STATUS" carries no bit; "EXPAND" and "VERS" have bits nobody tests.
const Keyword kKeywords[] = {
    {"CO", kGdmIfsCo},
    {"UN", kGdmIfsUn},
    {"MOD", kGdmIfsMod},
    {"ACC", kGdmIfsAcc},
    {"DIR", kGdmIfsDir},
    {"CIV", kGdmIfsCiv},
    {"COV", kGdmIfsCov},
    {"UPV", kGdmIfsUpv},
    {"LOC", kGdmIfsLoc},
    {"WHO", kGdmIfsWho},
    {"EXPAND", kGdmIfsExpand},
    {"RECURSE", kGdmIfsRecurse},
    {"HISTORY", kGdmIfsHistory},
    {"CONTENTS", kGdmIfsContents},
    {"VERS", kGdmIfsVers},
    {"DATE", kGdmIfsDate},
    {"SIZE", kGdmIfsSize},
    {"PAR", kGdmIfsPar},
    {"DESC", kGdmIfsDesc},
    {"AUTH", kGdmIfsAuth},
    {"ISMAN?", kGdmIfsIsMan},
    {"DEL", kGdmIfsDel},
    {"SUBMO", kGdmIfsSubmo},
    {"DMSTATE", kGdmIfsDmState},
    {"UPDO", kGdmIfsUpdo},
    {"CIWHO", kGdmIfsCiWho},
    {"BEGIN", kGdmIfsBegin},
    {"DONE", kGdmIfsDone},
    {"OPERATION", kGdmIfsOperation},
};

constexpr int kRequestArgs = 6;

// A missing or empty string argument reads as NULL.
const char *StringArg(const mpsObj *arg) {
  const char *s = mpsGetString(arg);
  return s && *s ? s : nullptr;
}

// The answer to a request that cannot be served at all.
mpsObj *RequestFailedReply(const char *why) {
  // Builds [[0, [["ERR", "FATAL", why]], nil]], the shape of a one-entry reply. Position 0 cannot
  // be mistaken for a file, because gdmIfsHandleRequests numbers files from 1.
  mpsObj *err = mpsListN("%s %s %s", "ERR", "FATAL", why);
  return mpsNcons(mpsListN("%d %l %l", 0, mpsNcons(err), nullptr));
}

void DebugLine(int above, const char *text) {
  // The threshold is exclusive: with above 2, text appears from debug level 3 on.
  if (gdmifsGetDebug() <= above) return;
  fputs(text, stdout);
  fflush(stdout);
}

// Reads all six slots unconditionally, so it may run only after the handler has checked argc.
void DumpArguments(mpsObj **argv) {
  const char *tails[kRequestArgs] = {"\n", "\n", "\n\n\n", "\n", "\n", "\n"};
  for (int i = 0; i < kRequestArgs; ++i) {
    char label[32];
    snprintf(label, sizeof label, "argv[%d] ====> ", i);
    gdmIfsDebugList(2, label, argv[i], tails[i]);
  }
}

// The handler for a file: the first request kind whose bit is set wins.
void HandleFile(GdmIfsTailList *reply, int position, const GdmIfsRequest *req, const char *path) {
  // The order of the tests is the precedence. HISTORY with CONTENTS (0x2000 | 0x4000 = 0x6000)
  // gets the history answer alone, while CO with MOD (0x2 | 0x8 = 0xa) matches none of the tests
  // and falls through to the expand and status handler.
  int flags = req->flags;
  if (flags & kGdmIfsHistory) return gdmIfsHandleHistReqs(reply, position, req, path);
  if (flags & kGdmIfsContents) return gdmIfsHandleContReqs(reply, position, req, path);
  if (flags & kGdmIfsIsMan) return gdmIfsHandleIsManReqs(reply, position, req, path);
  if (flags & kGdmIfsSubmo) return gdmIfsHandleNeedSubmitReqs(reply, position, req, path);
  if (flags & kGdmIfsUpdo) return gdmIfsHandleNeedUpdateReqs(reply, position, req, path);
  gdmIfsHandleExpandAndStatus(reply, position, req, path);
}

}  // namespace

mpsObj *gdmIfsMsgHandler(int argc, mpsObj **argv) {
  // Done ahead of the count check, so even a malformed call keeps a pending end timer from ending
  // the server.
  gdmIfsClearEndFlags();
  if (argc != kRequestArgs) return RequestFailedReply("Illegal info server input format found");
  DebugLine(0, "debug: in gdmIfsMsgHandler.\n");
  DumpArguments(argv);
  GdmIfsRequest req = {StringArg(argv[0]), StringArg(argv[1]), gdmIfsGetReqStsTypes(argv[2]),
                       StringArg(argv[3]), StringArg(argv[4])};
  bool whole = true;
  char **files = gdmIfsGetReqFiles(argv[5], &whole);
  // The flag is needed because a NULL list is also the normal result for a request that names no
  // files.
  if (!whole) return RequestFailedReply("Unable to read the request's file list: out of memory");
  mpsObj *reply = gdmIfsHandleRequests(&req, files);
  // The names are only lent to the handlers and are freed on the next line, so the reply must hold
  // copies of them, as the builders in fisrvlist.h make.
  gdmifsFreeStrlist(files);
  if (gdmifsGetDebug() > 2) {
    DebugLine(2, "<DEBUG> gdmIfsMsgHandle return list :\n");
    gdmIfsDebugList(2, "", reply, "\n\n\n");
    DebugLine(2, "<DEBUG> End of gdmIfsMsgHandle return list :\n");
  }
  return reply;
}

int gdmIfsGetReqStsTypes(const mpsObj *keywords) {
  int flags = 0;
  for (const mpsObj *c = keywords; mpsNonnull(c); c = mpsCdr(c)) {
    const char *word = mpsGetString(mpsCar(c));
    if (!word) continue;
    for (const Keyword &k : kKeywords) {
      // Bits are or-ed in, so order and repeats do not matter: "co", "MOD", "CO" gives 0x2 | 0x8 =
      // 0xa.
      if (strcasecmp(word, k.word) == 0) flags |= k.bit;
    }
  }
  return flags;
}

char **gdmIfsGetReqFiles(const mpsObj *files, bool *whole) {
  char **list = nullptr;
  int count = 0, capacity = 0;
  *whole = true;
  for (const mpsObj *c = files; mpsNonnull(c); c = mpsCdr(c)) {
    // Never a NULL slot mid-list: the list ends at its first NULL, and
    // strings behind one would be neither seen nor freed.
    const char *name = mpsGetString(mpsCar(c));
    int before = count;
    list = gdmifsSmartAddToStrlist(list, name ? name : "", &count, &capacity);
    // An unchanged count is the sign that the string was not added.
    if (count == before) {
      // Answering for some of the files would read as the answer for all.
      gdmifsFreeStrlist(list);
      *whole = false;
      return nullptr;
    }
  }
  return list;
}

mpsObj *gdmIfsHandleRequests(const GdmIfsRequest *req, char **files) {
  // These three kinds are tested in order and exclude each other: BEGIN wins over DONE, and DONE
  // over OPERATION. The first two answer with nil.
  if (req->flags & kGdmIfsBegin) {
    gdmIfsHandleBeginReqs(req, files);
    return nullptr;
  }
  if (req->flags & kGdmIfsDone) {
    gdmIfsHandleDoneReqs(req, files);
    return nullptr;
  }
  if (req->flags & kGdmIfsOperation) return gdmIfsHandleOpReqs(req, files);
  // Entries are appended at a kept end: a request may name many thousands.
  GdmIfsTailList reply;
  for (int i = 0; files && files[i] && files[i][0]; ++i) {
    gdmIfsInitError();
    HandleFile(&reply, i + 1, req, files[i]);
  }
  gdmIfsDebugList(5, "<DEBUG> gdmIfsHandleRequests rtnList :\n", reply.head, "\n\n\n");
  return reply.head;
}

void gdmIfsHandleBeginReqs(const GdmIfsRequest *req, char **files) {
  DebugLine(5, "<DEBUG> gdmIfsHandleBeginReqs\n\n\n\n");
  dmServerBeginOperation(req->s0, req->s1, req->s4, files);
}

void gdmIfsHandleDoneReqs(const GdmIfsRequest *req, char **files) {
  DebugLine(5, "<DEBUG> gdmIfsHandleDoneReqs\n\n\n\n");
  dmServerDoneOperation(req->s0, req->s1, req->s4, files);
}

// The answer is a pair rather than a list of file entries: a status 3 with two output strings
// gives [[0, "OPSTATUS", "3"], [first, second]]. The status travels as text, and without output
// the second part is nil.
mpsObj *gdmIfsHandleOpReqs(const GdmIfsRequest *req, char **files) {
  int status = 0;
  char **out = dmServerOperation(req->s0, req->s1, req->s4, files, &status);
  char text[16];
  snprintf(text, sizeof text, "%d", status);
  GdmIfsTailList strings;
  for (char **s = out; s && *s; ++s) gdmIfsiAppend(&strings, mpsMakeString(*s));
  gdmifsFreeStrlist(out);
  return mpsListN("%l %l", mpsListN("%d %s %s", 0, "OPSTATUS", text), strings.head);
}
