// The command table, who may run what, and the commands about users and
// workspaces: help, info, login, logout, client and clients.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>

#include "support/md5.h"
#include "vxtestd/depot/depotcommand.h"

namespace {

// A login holds for this long.
constexpr long long kTicketSeconds = 12 * 3600;
// Rounds of the salted password digest.
constexpr int kDigestRounds = 1000;

// One row of the command table. RunDepotCommand reads the requirements and the flags spec from it,
// CmdHelp the texts. In the spec a letter followed by a colon takes a value: "oid:" allows -o and
// -i alone and -d with a name.
struct CommandEntry {
  const char *name;
  void (*run)(DepotContext &x);
  bool needsClient;
  bool needsLogin;      // of a user who has a password
  const char *flags;    // the DepotFlags spec
  const char *usage;    // the whole usage line but "Usage: "
  const char *summary;  // one line for the list of commands
  const char *help;     // what "help NAME" adds, lines ending in '\n'
};

// Declared ahead because the table below takes their addresses before they are defined.
void CmdHelp(DepotContext &x);
void CmdLogin(DepotContext &x);
void CmdLogout(DepotContext &x);
void CmdPasswd(DepotContext &x);

// clang-format off
const CommandEntry kCommands[] = {
    {"add", CmdAdd, true, true, "t:", "add [-t TYPE] file...", "open new files for add",
     "-t TYPE: the file type (text, binary, xtext, xbinary, +x, +l); else the typemap's or the client's\n"},
    {"changes", CmdChanges, true, true, "m:s:u:c:",
     "changes [-m N] [-s pending|submitted] [-u USER] [-c CLIENT] [file[REV]...]", "list changes",
     "-m N: the newest N only; -s: submitted changes, or the files clients have opened; -u USER, -c CLIENT: "
     "only that user's or client's\n"},
    {"client", CmdClient, true, true, "oid:", "client [-o | -i | -d NAME]", "show, define or delete a workspace",
     "-o: show the form (also without flags); -i: read a form; -d NAME: delete that workspace\n"},
    {"clients", CmdClients, false, true, "", "clients", "list the workspaces", ""},
    {"delete", CmdDelete, true, true, "", "delete file...", "open files for delete", ""},
    {"describe", CmdDescribe, false, true, "s", "describe [-s] CHANGE...", "show a change, its files and diffs",
     "-s: without the diffs\n"},
    {"diff", CmdDiff, true, true, "d:", "diff [-dFLAGS] [file...]", "compare opened files with their depot revision",
     "-dFLAGS: the client's diff flags (u, c, n, s ...)\n"},
    {"diff2", CmdDiff2, true, true, "u", "diff2 [-u] file[REV] file[REV]", "compare two depot revisions",
     "-u: unified form\n"},
    {"dirs", CmdDirs, true, true, "", "dirs //depot/PATH/*...", "list the depot's folders", ""},
    {"edit", CmdEdit, true, true, "t:", "edit [-t TYPE] file...", "open files for edit",
     "-t TYPE: submit them with this type\n"},
    {"filelog", CmdFilelog, true, true, "", "filelog file...", "show the revisions of files (and those they were moved from)", ""},
    {"files", CmdFiles, true, true, "", "files [file[REV]...]", "list depot files at a revision", ""},
    {"fstat", CmdFstat, true, true, "", "fstat file...", "show the facts about files", ""},
    {"have", CmdHave, true, true, "", "have [file...]", "list the revisions in the workspace", ""},
    {"help", CmdHelp, false, false, "", "help [COMMAND]", "the list of commands, or one command's help", ""},
    {"info", CmdInfo, false, false, "", "info", "show the user, workspace and server", ""},
    {"label", CmdLabel, false, true, "oid:", "label [-o NAME | -i | -d NAME]", "show, define or delete a label",
     "-o NAME: show its form (also without -o); -i: read a form; -d NAME: delete the label\n"},
    {"labels", CmdLabels, true, true, "", "labels [file[REV]...]", "list the labels (holding the files)", ""},
    {"labelsync", CmdLabelsync, true, true, "l:dn", "labelsync [-d] [-n] -l NAME [file[REV]...]",
     "put file revisions in a label",
     "without files: the label becomes what the workspace has; -d: take files out; -n: only show\n"},
    {"lock", CmdLock, true, true, "", "lock file...", "lock opened files", ""},
    {"login", CmdLogin, false, false, "", "login", "log in (set a password on the first login)", ""},
    {"logout", CmdLogout, false, true, "", "logout", "end every login of the user", ""},
    {"opened", CmdOpened, true, true, "a", "opened [-a] [file...]", "list opened files",
     "-a: of every client\n"},
    {"passwd", CmdPasswd, false, false, "", "passwd", "set or change the password", ""},
    {"print", CmdPrint, true, true, "q", "print [-q] file[REV]...", "show depot revisions of files",
     "-q: without the line that names each revision\n"},
    {"rename", CmdRename, true, true, "", "rename FROM TO", "move files (or a folder: FROM/... TO/...) with their history", ""},
    {"reopen", CmdReopen, true, true, "t:", "reopen -t TYPE file...", "change the type of opened files",
     "-t TYPE: the new type (a base, or only modifiers: +x, +l)\n"},
    {"resolve", CmdResolve, true, true, "a:", "resolve [-a safe|auto|force|theirs|yours] [file...]",
     "merge depot changes into opened files",
     "without -a: ask for each file; safe: only files that changed on one side; auto: also merges without "
     "conflicts; force: merges with conflict marks; theirs, yours: take that side\n"},
    {"revert", CmdRevert, true, true, "a", "revert [-a] file...", "discard opened files",
     "-a: only those whose content did not change (all opened files when none are named)\n"},
    {"submit", CmdSubmit, true, true, "d:", "submit -d DESCRIPTION [file...]", "check opened files in as a new change",
     "-d DESCRIPTION: what the change is for\n"},
    {"sync", CmdSync, true, true, "nf", "sync [-n] [-f] [file[REV]...]", "bring the workspace to depot revisions",
     "REV: #N, #head, #none, @CHANGE or @LABEL; -n: only show; -f: write files the workspace has as well\n"},
    {"typemap", CmdTypemap, false, true, "oi", "typemap [-o | -i]", "show or set the types new files get",
     "-o: show the form (also without flags); -i: read a form\n"},
    {"unlock", CmdUnlock, true, true, "", "unlock file...", "unlock files", ""},
    {"users", CmdUsers, false, true, "", "users", "list the users", ""},
    {"where", CmdWhere, true, true, "", "where [file...]", "show depot and workspace paths", ""},
};
// clang-format on

const CommandEntry *FindCommand(const std::string &name) {
  // Names match exactly, case included; null means there is no such command, and callers must test
  // for it.
  for (const CommandEntry &e : kCommands)
    if (name == e.name) return &e;
  return nullptr;
}

std::string Md5Hex(const std::string &text) {
  MD5 md5;
  md5.Update(reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
  StrBuf out;
  md5.Final(out);
  return std::string(out.Text(), out.Length());
}

// Sixteen random bytes as 32 hex digits, used for salts, tickets and login challenges. A failed
// open or a short read gives an empty string, which callers have to refuse: going on would store
// or send a value that is not random.
std::string RandomHex() {
  unsigned char b[16] = {};
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0 && read(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
  if (fd >= 0) close(fd);
  if (!ok) return std::string();
  std::string hex;
  for (unsigned char c : b) {
    hex += "0123456789ABCDEF"[c >> 4];
    hex += "0123456789ABCDEF"[c & 15];
  }
  return hex;
}

// What is stored for a password: never the password or the client's
// digest of it, but a salted digest of that, repeated.
std::string PasswordDigest(const std::string &salt, const std::string &answer) {
  // The first digest is made before the loop, which starts at 1, so there are kDigestRounds rounds
  // in all: one over the salt and the answer, then 999 over the salt and the digest before.
  // Changing the count or the order would make the stored passwords fail to match.
  std::string d = Md5Hex(salt + answer);
  for (int i = 1; i < kDigestRounds; ++i) d = Md5Hex(salt + d);
  return d;
}

// A root is shown in answers of one line each: absolute, no control
// characters.
bool GoodRoot(const std::string &root) {
  // Only the form is checked; whether the folder exists is not. The test for an empty string has
  // to come before the look at the first character.
  if (root.empty() || root[0] != '/') return false;
  for (unsigned char c : root)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// Whether the user has a password; false after telling the user when the
// state could not say.
bool HasPassword(DepotContext &x, bool *has, std::string *salt, std::string *digest) {
  // A missing row is a good answer, with `has` false and true returned. Only a failed read returns
  // false, so callers must look at both the result and `has`.
  std::string error;
  DepotRead r = x.state->User(x.c->user, salt, digest, &error);
  *has = r == DepotRead::Row;
  return r != DepotRead::Failed || DbFailed(x, error);
}

// A user with a password proves a login: the client answers a challenge
// with the digest of it and the ticket the login gave it. A depot that
// requires logins takes nobody at their word.
bool Authenticated(DepotContext &x) {
  std::string salt, digest, error;
  bool has = false;
  if (!HasPassword(x, &has, &salt, &digest)) return false;
  // Without loginRequired, a user who has no password passes here with no challenge at all.
  if (!has && x.s->Options().loginRequired) {
    x.s->Fail("This depot requires a password and a login of every user: run login to set a password for " +
              x.c->user + ".");
    return false;
  }
  if (!has) return true;
  // A new token is made for each check, so the response to one command's challenge does not fit
  // the next one's.
  std::string token = RandomHex(), response;
  if (token.empty() || !x.s->Crypto(token, &response)) return false;
  std::vector<std::string> tickets;
  if (!x.state->Tickets(x.c->user, time(nullptr), &tickets, &error)) return DbFailed(x, error);
  // A user may be logged in from several places, so the response is tried against each ticket the
  // state returned. An empty response matches none of them.
  for (const std::string &t : tickets)
    if (!response.empty() && Md5Hex(token + t) == response) return true;
  x.s->Fail("Your login has expired or you are not logged in: run login first.");
  return false;
}

// The slash added to `outer` keeps siblings apart: "/work/ab" is not within "/work/a", because its
// first eight characters are not "/work/a/", while "/work/a/x" is. The root "/" needs its own
// test, as adding a slash would give "//". Both paths are expected to be cleaned already.
bool Within(const std::string &inner, const std::string &outer) {
  return outer == "/" || inner == outer || inner.compare(0, outer.size() + 1, outer + "/") == 0;
}

// Workspaces of different users never nest: from a root inside another
// user's, or around it, one would sync over, delete and add the other's
// files. Nor does one lie in the depot's own folder, where a sync or an
// add would reach the depot's files. False after telling the user what
// is in the way.
bool RootFree(DepotContext &x, const std::string &name, const std::string &root) {
  std::string depot = CleanPath(x.store->Root());
  if (Within(root, depot)) {
    x.s->Fail("Root " + root + " lies in the depot's own folder " + depot + ": a workspace may not.");
    return false;
  }
  std::vector<DepotClientRow> rows;
  std::string error;
  if (!x.state->Clients(&rows, &error)) return DbFailed(x, error);
  for (const DepotClientRow &c : rows) {
    // The user's own workspaces may nest, and the client being defined must not collide with its
    // own earlier root.
    if (c.owner == x.c->user || c.name == name) continue;
    std::string other = CleanPath(c.root);
    // Tested both ways, since the new root may lie inside the other one or around it.
    if (!Within(root, other) && !Within(other, root)) continue;
    x.s->Fail("Root " + root + " overlaps client " + c.name + " of " + c.owner + " (root " + c.root +
              "): a workspace may not lie inside or around another user's.");
    return false;
  }
  return true;
}

// Only a client's owner may change it or work in it; false after telling
// anyone else whose it is.
bool Owns(DepotContext &x, const DepotClientRow &row) {
  if (row.owner == x.c->user) return true;
  x.s->Fail("Client " + row.name + " belongs to " + row.owner +
            ": only its owner may use, change or delete it.");
  return false;
}

// A client name seen for the first time becomes a workspace of the user,
// rooted where the client is.
bool FindClient(DepotContext &x, bool create) {
  // Fills x.root, which the workspace commands rely on, and returns whether the command may go on.
  // With `create` false an unknown client gives false without a message.
  DepotClientRow row;
  std::string error;
  DepotRead r = x.state->Client(x.c->client, &row, &error);
  if (r == DepotRead::Row) {
    x.root = row.root;
    return Owns(x, row);
  }
  if (r == DepotRead::Failed) return DbFailed(x, error);
  if (!create) return false;
  if (!GoodRoot(x.c->cwd)) {
    x.s->Fail("Client " + x.c->client + " is unknown and the current directory cannot be its root.");
    return false;
  }
  // The order matters: the root is cleaned before RootFree compares it, and the row is written
  // only after that check has passed.
  x.root = CleanPath(x.c->cwd);
  if (!RootFree(x, x.c->client, x.root)) return false;
  DepotClientRow made{x.c->client, x.c->user, x.root, "Created by " + x.c->user + "."};
  if (!Wrote(x, x.state->CreateClient(made, time(nullptr), &error), error)) return false;
  // The row is read back instead of trusting what was just sent, so x.root and the owner check
  // rest on what the state holds. Passing false ends the recursion after one step.
  return FindClient(x, false);
}

void CmdHelp(DepotContext &x) {
  const auto &a = x.c->args;
  if (a.size() > 1) {
    x.s->Fail(x.usage);
    return;
  }
  if (a.empty()) {
    x.s->Info("Commands of the local depot server:");
    for (const CommandEntry &e : kCommands) {
      std::string name = e.name;
      // Pads the names to ten columns: "add" gets seven spaces and "labelsync" one. A name of ten
      // letters or more would still get one space, so that it does not run into the summary.
      x.s->Info(name + std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') + e.summary, '1');
    }
    return;
  }
  const CommandEntry *e = FindCommand(a[0]);
  if (!e) {
    x.s->Fail("Unknown command '" + a[0] + "'. Try 'help'.");
    return;
  }
  x.s->Info(std::string("Usage: ") + e->usage);
  x.s->Info(e->summary, '1');
  // Sends the help text line by line. The loop relies on a newline at the end of each non-empty
  // help text in the table: without it strchr gives null and the length below is meaningless. An
  // empty text ends the loop at once.
  for (const char *at = e->help; *at;) {
    const char *nl = std::strchr(at, '\n');
    x.s->Info(std::string(at, nl - at), '1');
    at = nl + 1;
  }
}

// Serves the first login and later ones alike: `known` tells whether there is a password to check
// or a new one to set. Nothing is written until the answer has been accepted and the random values
// exist.
void CmdLogin(DepotContext &x) {
  if (!x.c->args.empty()) {
    x.s->Fail(x.usage);
    return;
  }
  std::string salt, digest, answer;
  bool known = false;
  if (!HasPassword(x, &known, &salt, &digest)) return;
  if (!x.s->Prompt(known ? "Enter password: " : "Enter a new password: ", true, true, &answer)) return;
  if (answer.empty()) {
    x.s->Fail(known ? "Password invalid." : "A password cannot be empty.");
    return;
  }
  // The stored salt is needed to repeat the digest; the password itself cannot be read back from
  // the state.
  if (known && PasswordDigest(salt, answer) != digest) {
    x.s->Fail("Password invalid.");
    return;
  }
  std::string ticket = RandomHex();
  std::string error;
  if (ticket.empty()) {
    x.s->Fail("No random bytes for a login ticket.");
    return;
  }
  // For a user with a password, salt and digest stay empty and AddLogin gets just a new ticket to
  // add. CmdPasswd passes the same empty pair right after it has set a password.
  std::string newSalt = known ? std::string() : RandomHex();
  std::string newDigest = known ? std::string() : PasswordDigest(newSalt, answer);
  if (!known && newSalt.empty()) {
    x.s->Fail("No random bytes for a password.");
    return;
  }
  if (!Wrote(x,
             x.state->AddLogin(x.c->user, newSalt, newDigest, ticket, time(nullptr) + kTicketSeconds, &error),
             error))
    return;
  // The ticket stands in for the password for the rest of the client's run.
  x.s->SetPassword(ticket);
  if (!known) x.s->Info("Password set for user " + x.c->user + ".");
  x.s->Info("User " + x.c->user + " logged in.");
}

// The old password first when there is one; the new one twice, so that a
// typo does not lock the user out. Every other login of the user ends and
// this client is logged in anew.
void CmdPasswd(DepotContext &x) {
  if (!x.c->args.empty()) {
    x.s->Fail(x.usage);
    return;
  }
  std::string salt, digest, old, first, second, error;
  bool known = false;
  if (!HasPassword(x, &known, &salt, &digest)) return;
  // A user without a password skips this question and the check after it, so passwd can set a
  // first password too.
  if (known && !x.s->Prompt("Enter old password: ", true, true, &old)) return;
  if (known && (old.empty() || PasswordDigest(salt, old) != digest)) {
    x.s->Fail("Password invalid.");
    return;
  }
  if (!x.s->Prompt("Enter new password: ", true, true, &first) ||
      !x.s->Prompt("Re-enter new password: ", true, true, &second))
    return;
  // The checks below run before the first write, so a typo or missing random bytes leave the old
  // password in force. The new password is saved before the new ticket is added, because the
  // change ends the earlier logins and would otherwise take the new ticket with them.
  std::string newSalt = RandomHex(), ticket = RandomHex();
  if (first.empty()) {
    x.s->Fail("A password cannot be empty.");
  } else if (first != second) {
    x.s->Fail("The two passwords differ; the password is unchanged.");
  } else if (newSalt.empty() || ticket.empty()) {
    x.s->Fail("No random bytes for a password.");
  } else if (Wrote(x, x.state->SetPassword(x.c->user, newSalt, PasswordDigest(newSalt, first), &error),
                   error) &&
             Wrote(x, x.state->AddLogin(x.c->user, "", "", ticket, time(nullptr) + kTicketSeconds, &error),
                   error)) {
    x.s->SetPassword(ticket);
    x.s->Info("Password " + std::string(known ? "changed" : "set") + " for user " + x.c->user + ".");
  }
}

void CmdLogout(DepotContext &x) {
  if (!x.c->args.empty()) {
    x.s->Fail(x.usage);
    return;
  }
  std::string error;
  // The tickets go first: if that write fails, the client keeps the ticket it has and the user is
  // told.
  if (!Wrote(x, x.state->DropTickets(x.c->user, &error), error)) return;
  x.s->SetPassword("");
  x.s->Info("User " + x.c->user + " logged out.");
}

// The text has the form ParseClientForm reads, so what "client -o" shows can be edited and given
// to "client -i". An unknown client or a failed read gives an empty string, for which InfoLines
// sends nothing.
std::string ClientForm(DepotContext &x, const std::string &name) {
  DepotClientRow row;
  std::string error;
  if (!Found(x, x.state->Client(name, &row, &error), error)) return std::string();
  return "Client: " + name + "\nOwner: " + row.owner + "\nRoot: " + row.root +
         "\nDescription: " + row.description + "\n";
}

void SaveClientForm(DepotContext &x, const std::string &text) {
  DepotClientForm form;
  if (!ParseClientForm(text, x.c->user, &form)) {
    x.s->Fail("Bad client form: it needs 'Client: NAME' and an absolute 'Root: PATH'.");
    return;
  }
  // A form may name an owner, but just the user who saves it; a workspace cannot be handed to
  // someone else this way.
  if (form.owner != x.c->user) {
    x.s->Fail("Bad client form: its owner is the user who saves it (" + x.c->user + ").");
    return;
  }
  std::string error;
  DepotClientRow row{form.name, form.owner, form.root, form.description}, old;
  // The existing row is read first because the name in the form need not be the client the command
  // runs for. A new name has no row and so no owner to check, but its root still has to pass
  // RootFree.
  DepotRead r = x.state->Client(form.name, &old, &error);
  if (r == DepotRead::Failed) {
    DbFailed(x, error);
    return;
  }
  if ((r == DepotRead::Row && !Owns(x, old)) || !RootFree(x, form.name, form.root)) return;
  if (Wrote(x, x.state->SaveClient(row, time(nullptr), &error), error))
    x.s->Info("Client " + form.name + " saved.");
}

void DeleteClient(DepotContext &x, const std::string &name) {
  int opened = 0;
  std::string error;
  DepotClientRow row;
  if (!Found(x, x.state->Client(name, &row, &error), error)) {
    // No row and a failed read both end up here. An empty `error` means that there was no row; a
    // failure has already been told by Found.
    if (error.empty()) x.s->Fail("Client " + name + " does not exist.");
    return;
  }
  if (!Owns(x, row)) return;
  // Opened files would lose the workspace they belong to, so the count has to be zero before the
  // row goes.
  if (!Wrote(x, x.state->OpenedCount(name, &opened, &error), error)) return;
  if (opened > 0) {
    x.s->Fail("Client " + name + " has opened files: revert or submit them first.");
    return;
  }
  if (Wrote(x, x.state->DeleteClient(name, &error), error)) x.s->Info("Client " + name + " deleted.");
}

}  // namespace

bool ResetDepotPassword(DepotStore *store, const std::string &user, const std::string &password,
                        std::string *error) {
  // Made before the checks but used only after them: an empty salt is refused together with an
  // empty password below.
  std::string salt = RandomHex();
  if (!GoodName(user)) {
    *error = "bad user name '" + user + "'";
    return false;
  }
  if (password.empty() || salt.empty()) {
    *error = password.empty() ? "a password cannot be empty" : "no random bytes for a password";
    return false;
  }
  // A name the depot does not know is a typo far more often than a new
  // user, and a reset would claim it: new users set their own.
  std::vector<DepotUserRow> users;
  // The state is asked for the whole list of users, and the name must match one exactly. A failed
  // read leaves its reason in `error`.
  if (!store->State()->Users(&users, error)) return false;
  bool known = false;
  for (const DepotUserRow &u : users) known = known || u.name == user;
  if (!known) {
    *error = "no user " + user + " in this depot (a user with a password, a workspace or a change)";
    return false;
  }
  // The password as a client sends it: the digest of what was typed.
  return store->State()->SetPassword(user, salt, PasswordDigest(salt, Md5Hex(password)), error);
}

// Names become file and RCS author names: plain characters only.
bool GoodName(const std::string &n) {
  if (n.empty() || n.size() > 64 || n[0] == '-' || n[0] == '.') return false;
  // The cast is needed because isalnum is undefined for negative values, which a plain char above
  // 0x7f can have.
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("._-", c)) return false;
  return true;
}

// A form is lines of "Field: value"; other lines are ignored.
std::vector<std::pair<std::string, std::string>> FormFields(const std::string &text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t at = 0; at < text.size();) {
    // Lines are cut by hand so that a last line without a newline counts too. "Root: /work/ws1\r"
    // gives the pair "Root" and "/work/ws1".
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first colon divides the line, so a value may hold others: "Description: a: b" keeps "a:
    // b". Spaces before the colon stay in the field name, which then matches none of the known
    // ones.
    size_t colon = line.find(':');
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    out.emplace_back(line.substr(0, colon), value);
  }
  return out;
}

void InfoLines(DepotContext &x, const std::string &text) {
  // "a\nb\n" is sent as two lines, with no empty one for the newline at the end, while a blank
  // line inside the text goes out as an empty line.
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    x.s->Info(text.substr(at, nl - at));
    at = nl + 1;
  }
}

bool ParseClientForm(const std::string &text, const std::string &owner, DepotClientForm *form) {
  // The default is set first so that an Owner line can replace it. When a field is repeated the
  // last one wins, and unknown fields are ignored.
  form->owner = owner;
  for (const auto &f : FormFields(text)) {
    const std::string &field = f.first, &value = f.second;
    if (field == "Client") form->name = value;
    if (field == "Owner") form->owner = value;
    if (field == "Root") form->root = value;
    if (field == "Description") form->description = value;
  }
  // Checked before the clean-up, as CleanPath expects an absolute path. On false the form may be
  // partly filled and must not be used.
  if (!GoodRoot(form->root)) return false;
  form->root = CleanPath(form->root);
  return GoodName(form->name) && GoodName(form->owner);
}

bool Wrote(DepotContext &x, bool ok, const std::string &error) { return ok || DbFailed(x, error); }

// No row gives false without a message, so a caller that needs to say more has to do it; CmdInfo
// and SaveClientForm test the result themselves instead.
bool Found(DepotContext &x, DepotRead r, const std::string &error) {
  if (r == DepotRead::Failed) DbFailed(x, error);
  return r == DepotRead::Row;
}

// The result is false in each case, so that callers can report and return in one statement.
bool DbFailed(DepotContext &x, const std::string &error) {
  x.s->Fail("Depot state: " + error);
  return false;
}

// Tells, and refuses nothing: another user's client is named as theirs
// (the list of clients shows it too).
void CmdInfo(DepotContext &x) {
  // The command table does not ask for a client here, so info creates no workspace and a new
  // client shows as not yet created. After a failed read the other facts are still shown.
  DepotClientRow row;
  std::string error, root = "(not yet created)";
  DepotRead r = x.state->Client(x.c->client, &row, &error);
  if (r == DepotRead::Failed) DbFailed(x, error);
  if (r == DepotRead::Row) root = row.owner == x.c->user ? row.root : "(a client of " + row.owner + ")";
  x.s->Info("User name: " + x.c->user);
  x.s->Info("Client name: " + x.c->client);
  x.s->Info("Client host: " + x.c->host);
  x.s->Info("Client root: " + root);
  x.s->Info("Current directory: " + x.c->cwd);
  x.s->Info("Server root: " + x.store->Root());
  x.s->Info("Server: vxtestd depot (local test server)");
}

void CmdClient(DepotContext &x) {
  const auto &a = x.c->args;
  // Has counts as 0 or 1, so the sum is the number of modes given; more than one is a usage error.
  // None at all falls through to showing the form, the same as -o.
  int chosen = x.flags.Has('o') + x.flags.Has('i') + x.flags.Has('d');
  if (!a.empty() || chosen > 1) {
    x.s->Fail(x.usage);
  } else if (x.flags.Has('i')) {
    std::string form;
    if (x.s->InputData(&form)) SaveClientForm(x, form);
  } else if (x.flags.Has('d')) {
    std::string name = x.flags.Value('d');
    // A name that breaks the rules cannot be a client's, so it gets the answer for an unknown one
    // without asking the state.
    if (!GoodName(name))
      x.s->Fail("Client " + name + " does not exist.");
    else
      DeleteClient(x, name);
  } else {
    InfoLines(x, ClientForm(x, x.c->client));
  }
}

void CmdClients(DepotContext &x) {
  if (!x.c->args.empty()) {
    x.s->Fail(x.usage);
    return;
  }
  std::vector<DepotClientRow> rows;
  std::string error;
  if (!Wrote(x, x.state->Clients(&rows, &error), error)) return;
  for (const DepotClientRow &c : rows)
    x.s->Info("Client " + c.name + " owner " + c.owner + " root " + c.root);
}

// Takes the command by value because parsing cuts the flags out of its arguments. The context
// points to this local copy, so it must not be kept after the call. The checks go from names to
// command, flags, login and workspace, and the first that fails ends the command.
void RunDepotCommand(DepotSession *s, DepotCommand c) {
  DepotContext x{s, &c, s->Store(), s->Store()->State(), std::string(), DepotFlags(), std::string()};
  // The names are checked before anything is looked up, since they go into the state and into
  // messages.
  if (!GoodName(c.user)) {
    s->Fail("Bad user name '" + c.user + "': letters, digits, '.', '_' and '-' only.");
    return;
  }
  if (!GoodName(c.client)) {
    s->Fail("Bad client name '" + c.client + "': letters, digits, '.', '_' and '-' only.");
    return;
  }
  const CommandEntry *e = FindCommand(c.name);
  if (!e) {
    s->Fail("Unknown command '" + c.name + "'. Try 'help'.");
    return;
  }
  // Set before the flags are parsed, because a bad flag is answered with it.
  x.usage = std::string("Usage: ") + e->usage;
  std::string bad;
  // The commands see their operands as the arguments.
  if (!x.flags.Parse(e->flags, &c.args, &bad)) {
    s->Fail(x.usage);
    return;
  }
  // passwd asks for the old password itself.
  bool open = e->run == CmdLogin || e->run == CmdHelp || e->run == CmdPasswd;
  // The table's rule holds in an ordinary depot. Where logins are required, the other commands
  // need one too, info among them; login, help and passwd stay open, as a user without a password
  // could not get one otherwise.
  bool login = e->needsLogin || (s->Options().loginRequired && !open);
  // The login comes before the workspace, because FindClient may create a row in the user's name.
  if (login && !Authenticated(x)) return;
  if (e->needsClient && !FindClient(x, true)) return;
  e->run(x);
  // Reached after a command that ran, even one that reported a failure. The early returns above
  // have put nothing in the cache.
  x.store->Cache()->EndCommand();
}
