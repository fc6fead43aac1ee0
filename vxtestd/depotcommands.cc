// The command table, who may run what, and the commands about users and
// workspaces: help, info, login, logout, client and clients.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>

#include "support/md5.h"
#include "vxtestd/depotcommand.h"

namespace {

// A login holds for this long.
constexpr long long kTicketSeconds = 12 * 3600;
// Rounds of the salted password digest.
constexpr int kDigestRounds = 1000;

// One row per command. RunDepotCommand reads the two flags before it calls run, so a command with
// needsClient can rely on x.root being set, and one without it must look the workspace up itself,
// as CmdInfo does.
struct CommandEntry {
  const char *name;
  void (*run)(DepotContext &x);
  bool needsClient;
  bool needsLogin;  // of a user who has a password
  const char *summary;
};

// Declared ahead because the table needs their addresses, while CmdHelp itself reads the table.
void CmdHelp(DepotContext &x);
void CmdLogin(DepotContext &x);
void CmdLogout(DepotContext &x);

// Searched from the top by exact name, and printed by help in this same order. Summaries are shown
// as they stand, so their columns are aligned by hand.
const CommandEntry kCommands[] = {
    {"add", CmdAdd, true, true, "add file...            open new files for add"},
    {"changes", CmdChanges, true, true, "changes [file...]      list submitted changes"},
    {"client", CmdClient, true, true, "client [-o|-i|-d name] show, define or delete a workspace"},
    {"clients", CmdClients, false, true, "clients                list the workspaces"},
    {"delete", CmdDelete, true, true, "delete file...         open files for delete"},
    {"describe", CmdDescribe, false, true, "describe change...     show a change and its files"},
    {"diff", CmdDiff, true, true, "diff [-dFLAGS] [file...] compare opened files with their depot revision"},
    {"edit", CmdEdit, true, true, "edit file...           open files for edit"},
    {"filelog", CmdFilelog, true, true, "filelog file...        show the revisions of files"},
    {"fstat", CmdFstat, true, true, "fstat file...          show the facts about files"},
    {"have", CmdHave, true, true, "have [file...]         list the revisions in the workspace"},
    {"help", CmdHelp, false, false, "help                   this list"},
    {"info", CmdInfo, false, false, "info                   show the user, workspace and server"},
    {"lock", CmdLock, true, true, "lock file...           lock opened files"},
    {"login", CmdLogin, false, false, "login                  log in (set a password on the first login)"},
    {"logout", CmdLogout, false, true, "logout                 end every login of the user"},
    {"opened", CmdOpened, true, true, "opened [-a] [file...]  list opened files"},
    {"resolve", CmdResolve, true, true, "resolve [-a MODE] [file...] merge depot changes into opened files"},
    {"revert", CmdRevert, true, true, "revert file...         discard opened files"},
    {"submit", CmdSubmit, true, true, "submit -d DESC [file...] check opened files in as a new change"},
    {"sync", CmdSync, true, true, "sync [file[#rev|@change]]... bring the workspace to depot revisions"},
    {"unlock", CmdUnlock, true, true, "unlock file...         unlock files"},
    {"where", CmdWhere, true, true, "where [file...]        show depot and workspace paths"},
};

std::string Md5Hex(const std::string &text) {
  MD5 md5;
  md5.Update(reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
  StrBuf out;
  md5.Final(out);
  return std::string(out.Text(), out.Length());
}

// Turns 16 random bytes into 32 upper-case hex digits, high half first: 0xA7 becomes "A7". An open
// failure or a short read gives an empty string, which is how callers detect that there was no
// randomness.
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
  // This is the first round, so the loop starts at 1 and the total is kDigestRounds digests. Login
  // repeats the same calculation to compare, so changing the count or the order of salt and text
  // makes every stored password stop matching.
  std::string d = Md5Hex(salt + answer);
  for (int i = 1; i < kDigestRounds; ++i) d = Md5Hex(salt + d);
  return d;
}

// Names become file and RCS author names: plain characters only.
bool GoodName(const std::string &n) {
  // At most 64 characters. A leading '-' is refused because such a name would read as an option,
  // and a leading '.' rules out "." and "..".
  if (n.empty() || n.size() > 64 || n[0] == '-' || n[0] == '.') return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("._-", c)) return false;
  return true;
}

// A root is shown in answers of one line each: absolute, no control
// characters.
bool GoodRoot(const std::string &root) {
  if (root.empty() || root[0] != '/') return false;
  for (unsigned char c : root)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// False means that the user has no row yet, and then salt and digest are left as they were.
// CmdLogin takes this to mean a first login, Authenticated that no login is needed.
bool HasPassword(DepotContext &x, std::string *salt, std::string *digest) {
  DepotStmt q(x.db, "SELECT salt, digest FROM users WHERE name = ?");
  if (!q.Bind(1, x.c->user).Step()) return false;
  *salt = q.Text(0);
  *digest = q.Text(1);
  return true;
}

// A user with a password proves a login: the client answers a challenge
// with the digest of it and the ticket the login gave it.
bool Authenticated(DepotContext &x) {
  std::string salt, digest;
  // A user who never set a password passes without a challenge.
  if (!HasPassword(x, &salt, &digest)) return true;
  // The token is new for each check, so the expected response, the digest of token and ticket
  // together, differs every time.
  std::string token = RandomHex(), response;
  if (token.empty() || !x.s->Crypto(token, &response)) return false;
  // A user can hold several tickets, one from each login, so the response is tried against each
  // one that has not expired.
  DepotStmt q(x.db, "SELECT ticket FROM tickets WHERE user = ? AND expires > ?");
  q.Bind(1, x.c->user).Bind(2, static_cast<int64_t>(time(nullptr)));
  while (q.Step())
    if (!response.empty() && Md5Hex(token + q.Text(0)) == response) return true;
  x.s->Fail("Your login has expired or you are not logged in: run login first.");
  return false;
}

// A client name seen for the first time becomes a workspace rooted where
// the client is.
bool FindClient(DepotContext &x, bool create) {
  // Fills x.root from the stored row. With create unset, an unknown client just gives false, with
  // nothing written and no message.
  DepotStmt q(x.db, "SELECT root FROM clients WHERE name = ?");
  if (q.Bind(1, x.c->client).Step()) {
    x.root = q.Text(0);
    return true;
  }
  if (!create) return false;
  if (!GoodRoot(x.c->cwd)) {
    x.s->Fail("Client " + x.c->client + " is unknown and the current directory cannot be its root.");
    return false;
  }
  x.root = x.c->cwd;
  while (x.root.size() > 1 && x.root.back() == '/') x.root.pop_back();
  // If another connection added the same name since the query above, OR IGNORE keeps that row. The
  // second lookup then reads whichever root was really stored, and passing false keeps it from
  // trying to create again.
  DepotStmt add(
      x.db, "INSERT OR IGNORE INTO clients(name, owner, root, description, updated) VALUES(?, ?, ?, ?, ?)");
  add.Bind(1, x.c->client)
      .Bind(2, x.c->user)
      .Bind(3, x.root)
      .Bind(4, "Created by " + x.c->user + ".")
      .Bind(5, static_cast<int64_t>(time(nullptr)));
  if (!Write(x, &add)) return false;
  return FindClient(x, false);
}

void CmdHelp(DepotContext &x) {
  x.s->Info("Commands of the local depot server:");
  for (const CommandEntry &e : kCommands) x.s->Info(e.summary, '1');
}

// A first login sets the password and later ones check it; both end with a new ticket. Nothing is
// written until the answer has been accepted and a ticket exists.
void CmdLogin(DepotContext &x) {
  if (!x.c->args.empty()) {
    x.s->Fail("Usage: login");
    return;
  }
  std::string salt, digest, answer;
  bool known = HasPassword(x, &salt, &digest);
  if (!x.s->Prompt(known ? "Enter password: " : "Enter a new password: ", true, true, &answer)) return;
  if (answer.empty()) {
    x.s->Fail(known ? "Password invalid." : "A password cannot be empty.");
    return;
  }
  // Repeats the digest with the stored salt, as the password itself is not kept.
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
  // Write would give each statement its own transaction. Here the new user and the ticket must be
  // stored together, so that a failed ticket does not leave a password behind.
  if (!x.db->Begin(&error)) {
    DbFailed(x, error);
    return;
  }
  bool ok = true;
  if (!known) {
    salt = RandomHex();
    DepotStmt set(x.db, "INSERT INTO users(name, salt, digest) VALUES(?, ?, ?)");
    ok = set.Bind(1, x.c->user).Bind(2, salt).Bind(3, PasswordDigest(salt, answer)).Done(&error);
  }
  DepotStmt t(x.db, "INSERT INTO tickets(ticket, user, expires) VALUES(?, ?, ?)");
  // When storing the user failed, the ticket statement is skipped and error still holds the first
  // failure. Otherwise the ticket expires 43200 s (12 hours) from now.
  ok = ok && t.Bind(1, ticket)
                 .Bind(2, x.c->user)
                 .Bind(3, static_cast<int64_t>(time(nullptr) + kTicketSeconds))
                 .Done(&error);
  if (!ok || !x.db->Commit(&error)) {
    x.db->Rollback();
    DbFailed(x, error);
    return;
  }
  // The ticket stands in for the password for the rest of the client's run.
  x.s->SetPassword(ticket);
  if (!known) x.s->Info("Password set for user " + x.c->user + ".");
  x.s->Info("User " + x.c->user + " logged in.");
}

void CmdLogout(DepotContext &x) {
  if (!x.c->args.empty()) {
    x.s->Fail("Usage: logout");
    return;
  }
  // Deletes by user, not by ticket, so logins made from other clients end too.
  DepotStmt del(x.db, "DELETE FROM tickets WHERE user = ?");
  del.Bind(1, x.c->user);
  if (!Write(x, &del)) return;
  x.s->SetPassword("");
  x.s->Info("User " + x.c->user + " logged out.");
}

// Writes the form that ParseClientForm reads back. An empty result means that there is no such
// client, which CmdClient uses as its existence test, and the newline after the last field is what
// its printing loop relies on.
std::string ClientForm(DepotContext &x, const std::string &name) {
  DepotStmt q(x.db, "SELECT owner, root, description FROM clients WHERE name = ?");
  if (!q.Bind(1, name).Step()) return std::string();
  return "Client: " + name + "\nOwner: " + q.Text(0) + "\nRoot: " + q.Text(1) +
         "\nDescription: " + q.Text(2) + "\n";
}

void SaveClientForm(DepotContext &x, const std::string &text) {
  DepotClientForm form;
  if (!ParseClientForm(text, x.c->user, &form)) {
    x.s->Fail("Bad client form: it needs 'Client: NAME' and an absolute 'Root: PATH'.");
    return;
  }
  // The row is replaced as a whole, so nothing carries over from an earlier definition: a form
  // without a Description line clears the old text, and one without an Owner line makes the
  // current user the owner.
  DepotStmt put(
      x.db, "INSERT OR REPLACE INTO clients(name, owner, root, description, updated) VALUES(?, ?, ?, ?, ?)");
  put.Bind(1, form.name)
      .Bind(2, form.owner)
      .Bind(3, form.root)
      .Bind(4, form.description)
      .Bind(5, static_cast<int64_t>(time(nullptr)));
  if (Write(x, &put)) x.s->Info("Client " + form.name + " saved.");
}

void DeleteClient(DepotContext &x, const std::string &name) {
  // Opened files are recorded under the client's name, so deleting the workspace first would leave
  // them without one.
  DepotStmt open(x.db, "SELECT COUNT(*) FROM opened WHERE client = ?");
  if (open.Bind(1, name).Step() && open.Int(0) > 0) {
    x.s->Fail("Client " + name + " has opened files: revert or submit them first.");
    return;
  }
  DepotStmt del(x.db, "DELETE FROM clients WHERE name = ?");
  del.Bind(1, name);
  if (!Write(x, &del)) return;
  // Have records are keyed by name as well; if they stayed, a later workspace of the same name
  // would seem to hold these files already.
  DepotStmt have(x.db, "DELETE FROM have WHERE client = ?");
  have.Bind(1, name);
  if (Write(x, &have)) x.s->Info("Client " + name + " deleted.");
}

}  // namespace

// A form is lines of "Field: value"; other lines are ignored.
bool ParseClientForm(const std::string &text, const std::string &owner, DepotClientForm *form) {
  // Set before the lines are read, so that an Owner line can override it.
  form->owner = owner;
  for (size_t at = 0; at < text.size();) {
    // The last line may lack a newline; then the rest of the text is taken and the loop ends.
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first colon separates, so "Description: a: b" gives the value "a: b".
    size_t colon = line.find(':');
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    std::string field = line.substr(0, colon), value = line.substr(colon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    // Field names must match exactly, including case. Unknown ones are dropped, and when a field
    // is repeated the last one counts.
    if (field == "Client") form->name = value;
    if (field == "Owner") form->owner = value;
    if (field == "Root") form->root = value;
    if (field == "Description") form->description = value;
  }
  while (form->root.size() > 1 && form->root.back() == '/') form->root.pop_back();
  // The form has been filled in even when this is false, so callers must check the result before
  // using it.
  return GoodName(form->name) && GoodName(form->owner) && GoodRoot(form->root);
}

// The caller binds the parameters first. The chain stops at the first step that fails, so error
// describes that step, and the rollback ends whatever had been started.
bool Write(DepotContext &x, DepotStmt *stmt) {
  std::string error;
  if (!x.db->Begin(&error) || !stmt->Done(&error) || !x.db->Commit(&error)) {
    x.db->Rollback();
    return DbFailed(x, error);
  }
  return true;
}

// The result is always false, so that a caller can report and return in one statement.
bool DbFailed(DepotContext &x, const std::string &error) {
  x.s->Fail("Depot state: " + error);
  return false;
}

void CmdInfo(DepotContext &x) {
  // Asks without creating, so that looking at the server's facts does not leave a workspace
  // behind.
  bool known = FindClient(x, false);
  x.s->Info("User name: " + x.c->user);
  x.s->Info("Client name: " + x.c->client);
  x.s->Info("Client host: " + x.c->host);
  x.s->Info("Client root: " + (known ? x.root : std::string("(not yet created)")));
  x.s->Info("Current directory: " + x.c->cwd);
  x.s->Info("Server root: " + x.store->Root());
  x.s->Info("Server: vxtestd depot (local test server)");
}

void CmdClient(DepotContext &x) {
  const auto &a = x.c->args;
  if (a.empty() || (a.size() == 1 && a[0] == "-o")) {
    std::string form = ClientForm(x, x.c->client);
    // Sends the form one line per message. Each line ends in a newline, so find always succeeds
    // while text is left.
    for (size_t at = 0; at < form.size();) {
      size_t nl = form.find('\n', at);
      x.s->Info(form.substr(at, nl - at));
      at = nl + 1;
    }
  } else if (a.size() == 1 && a[0] == "-i") {
    std::string form;
    if (x.s->InputData(&form)) SaveClientForm(x, form);
  } else if (a.size() == 2 && a[0] == "-d") {
    // The name is checked before it is looked up, and an empty form means that no such client is
    // stored.
    if (!GoodName(a[1]) || ClientForm(x, a[1]).empty())
      x.s->Fail("Client " + a[1] + " does not exist.");
    else
      DeleteClient(x, a[1]);
  } else {
    x.s->Fail("Usage: client [-o | -i | -d name]");
  }
}

void CmdClients(DepotContext &x) {
  if (!x.c->args.empty()) {
    x.s->Fail("Usage: clients");
    return;
  }
  DepotStmt q(x.db, "SELECT name, owner, root FROM clients ORDER BY name");
  while (q.Step()) x.s->Info("Client " + q.Text(0) + " owner " + q.Text(1) + " root " + q.Text(2));
}

// Entry point for one command. The names are checked before the table is searched, so even help is
// refused to a user or client with a bad name. The context borrows c and the session, and lives
// only until the command returns.
void RunDepotCommand(DepotSession *s, const DepotCommand &c) {
  DepotContext x{s, &c, s->Store(), s->Store()->Db(), std::string()};
  if (!GoodName(c.user)) {
    s->Fail("Bad user name '" + c.user + "': letters, digits, '.', '_' and '-' only.");
    return;
  }
  if (!GoodName(c.client)) {
    s->Fail("Bad client name '" + c.client + "': letters, digits, '.', '_' and '-' only.");
    return;
  }
  for (const CommandEntry &e : kCommands) {
    if (c.name != e.name) continue;
    // The login check comes before the client lookup because that lookup can create a workspace,
    // which a user who still has to log in must not cause. Both report their own reasons for
    // refusing.
    if (e.needsLogin && !Authenticated(x)) return;
    if (e.needsClient && !FindClient(x, true)) return;
    e.run(x);
    return;
  }
  s->Fail("Unknown command '" + c.name + "'. Try 'help'.");
}
