// What the depot's commands share: the context of one command (its
// session, the store and the client workspace it runs for) and the
// mapping between workspace paths and depot paths. Everything here is
// borrowed from the session for the length of one command.
//
// A client workspace maps the whole depot under its root: //depot/a/b is
// ROOT/a/b. An argument names a depot path (//depot/...), or a workspace
// path, absolute or relative to the command's directory; a trailing
// "..." means every file below that folder.

#ifndef VX_VXTESTD_DEPOT_DEPOTCOMMAND_H
#define VX_VXTESTD_DEPOT_DEPOTCOMMAND_H

#include <string>
#include <vector>

#include "vxtestd/depot/depotfiletype.h"
#include "vxtestd/depot/depotflags.h"
#include "vxtestd/depot/depotsession.h"
#include "vxtestd/depot/depotstate.h"
#include "vxtestd/depot/depotstore.h"

struct DepotContext {
  DepotSession *s;
  const DepotCommand *c;
  DepotStore *store;
  DepotState *state;
  std::string root;   // the client's workspace root
  DepotFlags flags;   // c->args holds the operands only
  std::string usage;  // "Usage: ..." of the command, for bad arguments
};

// A file named by an argument.
struct DepotTarget {
  std::string depot;  // "//depot/..."
  std::string local;  // its path in the workspace
};

// A revision named after '#' or '@' at an argument's end.
struct RevSpec {
  enum Kind { None, Head, Rev, Change, Label, Remove, Bad } kind = None;
  int number = 0;
  std::string label;  // a Label's name; for Bad the whole argument
};

// The workspace path an argument names (relative ones are taken from the
// command's directory); false after telling the user it is outside the
// client's root.
bool LocalPath(DepotContext &x, const std::string &arg, std::string *local);

// Cuts a revision off `arg` ("#3", "#head", "#none", "@12", "@LABEL"). A
// '#' or '@' followed by none of those is Bad (no name holds them), which
// CheckRevSpec refuses.
RevSpec CutRevSpec(std::string *arg);
// False after telling the user that the label `spec` names does not exist.
bool CheckRevSpec(DepotContext &x, const RevSpec &spec);
// The revision of `depot` that `spec` names (the head for None): at most
// the head, the newest in a change or before it, the one a label holds;
// 0 when there is none. It may be a revision that deleted the file.
int SpecRev(DepotContext &x, const std::string &depot, const RevSpec &spec);

// The workspace path of a depot path, and back (false when the local path
// lies outside the workspace root or is no valid depot name).
std::string LocalOf(const DepotContext &x, const std::string &depot);
bool DepotOf(const DepotContext &x, const std::string &local, std::string *depot, std::string *why = nullptr);

// "..." or "PATH/...": an argument that names every file below a folder.
bool TreeArgument(const std::string &arg);

// The files an argument names among those the depot knows, the client has
// or has opened. A named file that none of them knows is still given when
// `unknownToo` is set (for add). False after telling the user why the
// argument is bad; a wildcard that finds nothing is only a warning, and
// not even that without `warnEmpty`.
bool Targets(DepotContext &x, const std::string &arg, bool unknownToo, std::vector<DepotTarget> *out,
             bool warnEmpty = true);
// Targets of every argument, or of the whole workspace when there are none.
bool AllTargets(DepotContext &x, const std::vector<std::string> &args, std::vector<DepotTarget> *out);

// Facts about a file. A failure to read the state is told to the user and
// answers as if there were no row.
int HeadRev(DepotContext &x, const std::string &depot);
int HaveRev(DepotContext &x, const std::string &depot);
// The action and type of a revision; false when there is no such revision.
bool RevInfo(DepotContext &x, const std::string &depot, int rev, std::string *action, std::string *type,
             long long *date = nullptr);
using OpenInfo = DepotOpenRow;
bool Opened(DepotContext &x, const std::string &depot, OpenInfo *o);
// The client code of a type name ("text" when unknown).
std::string TypeCode(const std::string &type);
// Sends revision `rev` of a file, checked out to `file` with `digest`, as
// the workspace file. False when it was not written; a content that did
// not go out whole is told to the user here (and its cached copy goes),
// while a client that declined leaves the session's SendFailure() empty
// and the message to the caller.
bool PutRevision(DepotContext &x, const DepotTarget &t, int rev, const std::string &file,
                 const std::string &digest, const std::string &code, bool writable, long long date,
                 bool noclobber);
// Tells the user that revision `rev` of a file did not go out whole (the
// session's SendFailure() says why) and drops its cached copy.
void ReportUnsent(DepotContext &x, const DepotTarget &t, int rev, const std::string &digest);
// A fresh temporary folder for the command, removed with the object.
class CommandTemp {
 public:
  explicit CommandTemp(DepotContext &x);
  ~CommandTemp();
  CommandTemp(const CommandTemp &) = delete;
  CommandTemp &operator=(const CommandTemp &) = delete;
  bool Ok() const { return !dir.empty(); }
  std::string File(const std::string &name) const { return dir + "/" + name; }

 private:
  std::string dir;
};
// A write of the state: on a failure the user is told and false comes
// back.
bool Wrote(DepotContext &x, bool ok, const std::string &error);
bool DbFailed(DepotContext &x, const std::string &error);
// A read found its row; on a failure the user is told (and false comes
// back, as for no row).
bool Found(DepotContext &x, DepotRead r, const std::string &error);

// Shows the differences between two revisions (text in the diff tool's
// form, unified with `unified`; binary ones only whether they differ).
bool DiffRevisions(DepotContext &x, CommandTemp &tmp, const DepotRevisionRow &a, const DepotRevisionRow &b,
                   bool unified);

// The typemap the depot keeps, or the default one.
TypeMap DepotTypeMap(DepotContext &x);

// A user, client or label name: letters, digits, '.', '_' and '-', not
// starting with '-' or '.'; a label name is not only digits either (it
// would read as a change).
bool GoodName(const std::string &n);
bool GoodLabelName(const std::string &n);

// Lexical clean-up of an absolute path: no empty, "." or ".." parts.
std::string CleanPath(const std::string &path);

// A date as the answers show it, YYYY/MM/DD HH:MM:SS in UTC.
std::string DepotDate(long long t);
// Each line of `text` as a line of information.
void InfoLines(DepotContext &x, const std::string &text);
// The "Field: value" lines of a form, in order; blank lines, '#' lines
// and lines without a colon are skipped.
std::vector<std::pair<std::string, std::string>> FormFields(const std::string &text);

// A workspace as a client form defines it.
struct DepotClientForm {
  std::string name, owner, root, description;
};
// Reads "Field: value" lines (Client, Owner, Root, Description); the owner
// is `owner` unless the form names one. False when the name or owner is
// not a plain name or the root is not an absolute path.
bool ParseClientForm(const std::string &text, const std::string &owner, DepotClientForm *form);

// The administrator's reset: `user`'s password becomes `password` (as
// typed) and every login of the user ends. False with `error` set, also
// for a user the depot does not know.
bool ResetDepotPassword(DepotStore *store, const std::string &user, const std::string &password,
                        std::string *error);

// The commands.
void CmdInfo(DepotContext &x);
void CmdClient(DepotContext &x);
void CmdClients(DepotContext &x);
void CmdAdd(DepotContext &x);
void CmdEdit(DepotContext &x);
void CmdDelete(DepotContext &x);
void CmdRevert(DepotContext &x);
void CmdLock(DepotContext &x);
void CmdUnlock(DepotContext &x);
void CmdOpened(DepotContext &x);
void CmdHave(DepotContext &x);
void CmdWhere(DepotContext &x);
void CmdFstat(DepotContext &x);
void CmdSync(DepotContext &x);
void CmdSubmit(DepotContext &x);
void CmdResolve(DepotContext &x);
void CmdDiff(DepotContext &x);
void CmdFilelog(DepotContext &x);
void CmdChanges(DepotContext &x);
void CmdDescribe(DepotContext &x);
void CmdDiff2(DepotContext &x);
void CmdDirs(DepotContext &x);
void CmdFiles(DepotContext &x);
void CmdLabel(DepotContext &x);
void CmdLabels(DepotContext &x);
void CmdLabelsync(DepotContext &x);
void CmdPrint(DepotContext &x);
void CmdRename(DepotContext &x);
void CmdReopen(DepotContext &x);
void CmdTypemap(DepotContext &x);
void CmdUsers(DepotContext &x);

#endif
