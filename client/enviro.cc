#include "client/enviro.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/error.h"
#include "support/msgsupp.h"
#include "sys/pathsys.h"

struct EnviroItem {
  StrBuf name;
  StrBuf value;
  Enviro::ItemType type = Enviro::NEW;
};

// Items by name: a settings file may define any number of names, and each
// line must find its item in constant time.
class EnviroTable {
 public:
  EnviroItem *Find(const char *name) {
    auto it = items.find(name);
    return it == items.end() ? nullptr : it->second.get();
  }
  // The item of the name, made when there is none.
  EnviroItem *Get(const char *name, size_t len) {
    std::unique_ptr<EnviroItem> &item = items[std::string(name, len)];
    if (!item) {
      item = std::make_unique<EnviroItem>();
      item->name.Set(name, static_cast<int>(len));
    }
    return item.get();
  }

 private:
  std::unordered_map<std::string, std::unique_ptr<EnviroItem>> items;
};

Enviro enviro;

const char *const Enviro::envVars[] = {
    "VXCHARSET",  "VXCLIENT",    "VXCONFIG",    "VXCONFINE",     "VXDEBUG",  "VXDIFF",
    "VXEDITOR",   "VXFILESYNC",  "VXFTPCHANGE", "VXFTPDEBUG",    "VXFTPLOG", "VXFTPOPTIONS",
    "VXFTPPORT",  "VXFTPPREFIX", "VXFTPSYSLOG", "VXFTPTEMPLATE", "VXHOST",   "VXJOURNAL",
    "VXLANGUAGE", "VXLOG",       "VXMERGE",     "VXPAGER",       "VXPASSWD", "VXPCACHE",
    "VXPORT",     "VXROOT",      "VXTARGET",    "VXUSER",        nullptr,
};

namespace {

// Settings whose values are never printed.
bool IsSecret(const StrPtr &name) { return name == "VXPASSWD"; }

// A settings file can name the editor, diff, merge and pager programs and
// the server: one that someone else could have written is not trusted.
bool Trustworthy(int fd) {
  struct stat st;
  if (fstat(fd, &st) < 0) return false;
  if (st.st_uid != getuid() && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Reads the settings file at `path` into `text` when there is one we may
// trust. Anyone who may write a folder above the workspace can put there a
// pipe, which opening would wait on, or a link to a device of root's, which
// would be read for ever: neither is opened for long or read.
bool ReadTrusted(const char *path, StrBuf *text) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bool ok = regular && Trustworthy(fd);
  if (!regular)
    std::fprintf(stderr, "Ignoring settings file %s: it is not a regular file.\n", path);
  else if (!ok)
    std::fprintf(stderr, "Ignoring settings file %s: it must belong to you and be writable by you only.\n",
                 path);
  text->Clear();
  char buf[8192];
  for (ssize_t n; ok && (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text->Append(buf, static_cast<int>(n));
  }
  close(fd);
  return ok;
}

}  // namespace

Enviro::Enviro() = default;

Enviro::~Enviro() = default;

EnviroItem *Enviro::Lookup(const char *name) {
  if (!table) table = std::make_unique<EnviroTable>();
  EnviroItem *item = table->Get(name, std::strlen(name));
  if (item->type != NEW) return item;
  // The environment is read once per setting; later changes are not seen.
  if (const char *v = std::getenv(name)) {
    item->value.Set(v);
    item->type = ENV;
  } else {
    item->type = UNSET;
  }
  return item;
}

char *Enviro::Get(const char *name) {
  EnviroItem *item = Lookup(name);
  return item->type != UNSET && item->value.Length() ? item->value.Text() : nullptr;
}

Enviro::ItemType Enviro::GetType(const char *name) { return Lookup(name)->type; }

void Enviro::Update(const char *name, const char *value) {
  EnviroItem *item = Lookup(name);
  item->value.Set(value ? value : "");
  item->type = UPDATE;
}

void Enviro::Set(const char *name, const char *value, Error *e) { e->Set(MsgSupp::NoUnixReg); }

void Enviro::Save(const char *const *names, Error *e) {
  for (; *names; ++names) {
    Set(*names, Get(*names), e);
    if (e->Test()) return;
  }
}

void Enviro::Config(const StrPtr &cwd) {
  const char *config = Get("VXCONFIG");
  if (!config) return;

  std::unique_ptr<PathSys> dir(PathSys::Create());
  std::unique_ptr<PathSys> file(PathSys::Create());
  dir->Set(cwd);
  StrBuf text;
  for (;;) {
    file->SetLocal(*dir, StrRef(config));
    if (ReadTrusted(file->Text(), &text)) break;
    if (!dir->ToParent()) return;
  }

  for (const char *line = text.Text(), *end = text.End(); line < end;) {
    const char *eol = static_cast<const char *>(std::memchr(line, '\n', end - line));
    if (!eol) eol = end;
    if (const char *eq = static_cast<const char *>(std::memchr(line, '=', eol - line))) {
      EnviroItem *item = table->Get(line, eq - line);
      item->value.Set(eq + 1, static_cast<int>(eol - eq - 1));
      item->type = CONFIG;
    }
    line = eol + 1;
  }
}

void Enviro::SaveConfig(const char *const *names, Error *e, const StrPtr &cwd) {
  const char *config = Get("VXCONFIG");
  if (!config) {
    e->Set(MsgSupp::NoVXConfig);
    return;
  }
  std::unique_ptr<PathSys> file(PathSys::Create());
  file->SetLocal(cwd, StrRef(config));

  // Written directly rather than through the file layer, which would
  // give the file the usual permissions: the file may hold the password.
  int fd = open(file->Text(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    e->Sys("open", file->Text());
    return;
  }
  if (fchmod(fd, 0600) < 0) e->Sys("chmod", file->Text());
  StrBuf out;
  for (; !e->Test() && *names; ++names) {
    EnviroItem *item = table ? table->Find(*names) : nullptr;
    if (!item || item->type == NEW) continue;
    out.Clear();
    out << item->name << "=" << item->value << "\n";
    for (const char *p = out.Text(), *end = out.End(); p < end;) {
      ssize_t n = write(fd, p, end - p);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        e->Sys("write", file->Text());
        break;
      }
      p += n;
    }
  }
  if (close(fd) < 0 && !e->Test()) e->Sys("close", file->Text());
}

void Enviro::Print(const char *name) {
  EnviroItem *item = Lookup(name);
  const char *marker;
  switch (item->type) {
    case ENV:
      marker = "";
      break;
    case CONFIG:
      marker = " (config)";
      break;
    case SVC:
      marker = " (set -S)";
      break;
    case USER:
      marker = " (set)";
      break;
    case SYS:
      marker = " (set -s)";
      break;
    default:
      return;
  }
  const char *value = IsSecret(item->name) ? "(hidden)" : item->value.Text();
  std::printf("%s=%s%s\n", item->name.Text(), value, marker);
}

void Enviro::List() {
  for (const char *const *n = envVars; *n; ++n) Print(*n);
}

// --- HostEnv

int HostEnv::GetHost(StrBuf &out) {
  char buf[256];
  if (gethostname(buf, sizeof buf) < 0) return 0;
  buf[sizeof buf - 1] = 0;
  out.Set(buf);
  return 1;
}

int HostEnv::GetCwd(StrBuf &out) {
  if (const char *pwd = std::getenv("PWD")) {
    out.Set(pwd);
    return 1;
  }
  // No fixed area: deep directories still give their whole path.
  std::vector<char> buf(256);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) {
      out.Clear();
      return 0;
    }
    buf.resize(buf.size() * 2);
  }
  out.Set(buf.data());
  return 1;
}

int HostEnv::GetUser(StrBuf &out) {
  if (const char *user = std::getenv("USER")) {
    out.Set(user);
    return 1;
  }
  struct passwd *pw = getpwuid(getuid());
  if (!pw) return 0;
  out.Set(pw->pw_name);
  return 1;
}

int HostEnv::GetUid(int &uid) {
  struct passwd *pw = getpwuid(getuid());
  if (!pw) return 0;
  uid = static_cast<int>(pw->pw_uid);
  return 1;
}
