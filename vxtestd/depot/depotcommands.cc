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

struct CommandEntry {
  const char *name;
  void (*run)(DepotContext &x);
  bool needsClient;
  bool needsLogin;  // of a user who has a password
  const char *summary;
};

void CmdHelp(DepotContext &x);
void CmdLogin(DepotContext &x);
void CmdLogout(DepotContext &x);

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
  std::string d = Md5Hex(salt + answer);
  for (int i = 1; i < kDigestRounds; ++i) d = Md5Hex(salt + d);
  return d;
}

// Names become file and RCS author names: plain characters only.
bool GoodName(const std::string &n) {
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

// Whether the user has a password; false after telling the user when the
// state could not say.
bool HasPassword(DepotContext &x, bool *has, std::string *salt, std::string *digest) {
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
  if (!has && x.s->Options().loginRequired) {
    x.s->Fail("This depot requires a password and a login of every user: run login to set a password for " +
              x.c->user + ".");
    return false;
  }
  if (!has) return true;
  std::string token = RandomHex(), response;
  if (token.empty() || !x.s->Crypto(token, &response)) return false;
  std::vector<std::string> tickets;
  if (!x.state->Tickets(x.c->user, time(nullptr), &tickets, &error)) return DbFailed(x, error);
  for (const std::string &t : tickets)
    if (!response.empty() && Md5Hex(token + t) == response) return true;
  x.s->Fail("Your login has expired or you are not logged in: run login first.");
  return false;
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
  x.root = x.c->cwd;
  while (x.root.size() > 1 && x.root.back() == '/') x.root.pop_back();
  DepotClientRow made{x.c->client, x.c->user, x.root, "Created by " + x.c->user + "."};
  if (!Wrote(x, x.state->CreateClient(made, time(nullptr), &error), error)) return false;
  return FindClient(x, false);
}

void CmdHelp(DepotContext &x) {
  x.s->Info("Commands of the local depot server:");
  for (const CommandEntry &e : kCommands) x.s->Info(e.summary, '1');
}

void CmdLogin(DepotContext &x) {
  if (!x.c->args.empty()) {
    x.s->Fail("Usage: login");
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

void CmdLogout(DepotContext &x) {
  if (!x.c->args.empty()) {
    x.s->Fail("Usage: logout");
    return;
  }
  std::string error;
  if (!Wrote(x, x.state->DropTickets(x.c->user, &error), error)) return;
  x.s->SetPassword("");
  x.s->Info("User " + x.c->user + " logged out.");
}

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
  if (form.owner != x.c->user) {
    x.s->Fail("Bad client form: its owner is the user who saves it (" + x.c->user + ").");
    return;
  }
  std::string error;
  DepotClientRow row{form.name, form.owner, form.root, form.description}, old;
  DepotRead r = x.state->Client(form.name, &old, &error);
  if (r == DepotRead::Failed) {
    DbFailed(x, error);
    return;
  }
  if (r == DepotRead::Row && !Owns(x, old)) return;
  if (Wrote(x, x.state->SaveClient(row, time(nullptr), &error), error))
    x.s->Info("Client " + form.name + " saved.");
}

void DeleteClient(DepotContext &x, const std::string &name) {
  int opened = 0;
  std::string error;
  DepotClientRow row;
  if (!Found(x, x.state->Client(name, &row, &error), error)) {
    if (error.empty()) x.s->Fail("Client " + name + " does not exist.");
    return;
  }
  if (!Owns(x, row)) return;
  if (!Wrote(x, x.state->OpenedCount(name, &opened, &error), error)) return;
  if (opened > 0) {
    x.s->Fail("Client " + name + " has opened files: revert or submit them first.");
    return;
  }
  if (Wrote(x, x.state->DeleteClient(name, &error), error)) x.s->Info("Client " + name + " deleted.");
}

}  // namespace

// A form is lines of "Field: value"; other lines are ignored.
bool ParseClientForm(const std::string &text, const std::string &owner, DepotClientForm *form) {
  form->owner = owner;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    std::string field = line.substr(0, colon), value = line.substr(colon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (field == "Client") form->name = value;
    if (field == "Owner") form->owner = value;
    if (field == "Root") form->root = value;
    if (field == "Description") form->description = value;
  }
  while (form->root.size() > 1 && form->root.back() == '/') form->root.pop_back();
  return GoodName(form->name) && GoodName(form->owner) && GoodRoot(form->root);
}

bool Wrote(DepotContext &x, bool ok, const std::string &error) { return ok || DbFailed(x, error); }

bool Found(DepotContext &x, DepotRead r, const std::string &error) {
  if (r == DepotRead::Failed) DbFailed(x, error);
  return r == DepotRead::Row;
}

bool DbFailed(DepotContext &x, const std::string &error) {
  x.s->Fail("Depot state: " + error);
  return false;
}

void CmdInfo(DepotContext &x) {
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
    for (size_t at = 0; at < form.size();) {
      size_t nl = form.find('\n', at);
      x.s->Info(form.substr(at, nl - at));
      at = nl + 1;
    }
  } else if (a.size() == 1 && a[0] == "-i") {
    std::string form;
    if (x.s->InputData(&form)) SaveClientForm(x, form);
  } else if (a.size() == 2 && a[0] == "-d") {
    if (!GoodName(a[1]))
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
  std::vector<DepotClientRow> rows;
  std::string error;
  if (!Wrote(x, x.state->Clients(&rows, &error), error)) return;
  for (const DepotClientRow &c : rows)
    x.s->Info("Client " + c.name + " owner " + c.owner + " root " + c.root);
}

void RunDepotCommand(DepotSession *s, const DepotCommand &c) {
  DepotContext x{s, &c, s->Store(), s->Store()->State(), std::string()};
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
    bool login = e.needsLogin || (s->Options().loginRequired && e.run != CmdLogin && e.run != CmdHelp);
    if (login && !Authenticated(x)) return;
    if (e.needsClient && !FindClient(x, true)) return;
    e.run(x);
    x.store->Cache()->EndCommand();
    return;
  }
  s->Fail("Unknown command '" + c.name + "'. Try 'help'.");
}
