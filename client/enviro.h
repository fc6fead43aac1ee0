// Settings of the client. `Enviro` answers a setting's name from the
// process environment, looked up once and then remembered, or from a
// settings file (named by "VXCONFIG", found by walking up from a directory),
// which overrides the environment. `HostEnv` reads the host name, the
// current directory and the user from the operating system.
//
// An `Enviro` owns its table and the copies of every value it returns; a
// returned pointer stays valid until the setting changes (Update, Config)
// or the object goes away. The client keeps its own `Enviro`; the global
// `enviro` serves code that has no client at hand.

#ifndef VX_CLIENT_ENVIRO_H
#define VX_CLIENT_ENVIRO_H

#include <memory>

#include "support/strbuf.h"

class Error;
class EnviroTable;
struct EnviroItem;

class Enviro {
 public:
  // Where a setting's value came from.
  enum ItemType {
    NEW = 0,     // created, not yet looked up
    UNSET = 1,   // looked up, set nowhere
    UPDATE = 2,  // set by the program
    ENV = 3,     // the process environment
    CONFIG = 4,  // the settings file
    SVC = 5,     // saved settings of the service (never produced here)
    USER = 6,    // saved settings of the user (never produced here)
    SYS = 7,     // saved settings of the machine (never produced here)
  };

  Enviro();
  ~Enviro();
  Enviro(const Enviro &) = delete;
  Enviro &operator=(const Enviro &) = delete;

  // The value, or null when it is unset or empty.
  char *Get(const char *name);
  ItemType GetType(const char *name);
  // Sets the value for this process only (source UPDATE).
  void Update(const char *name, const char *value);

  // Permanent settings are not kept on this system: MsgSupp::NoUnixReg
  // (a warning) in `e`, nothing changes.
  void Set(const char *name, const char *value, Error *e);
  // Set for each name of the null-ended list, stopping at the first failure.
  void Save(const char *const *names, Error *e);

  // Reads the settings file for the directory `cwd`: the first file named
  // by "VXCONFIG" in `cwd` or a directory above it that belongs to this
  // user (or root) and is not writable by others. Files that fail that
  // test are skipped with a warning on standard error.
  void Config(const StrPtr &cwd);
  // Writes every looked-up name of the list as "name=value" into the file
  // named by "VXCONFIG" in `cwd`, readable by its owner only.
  // MsgSupp::NoVXConfig when "VXCONFIG" is unset; the system's message
  // when the file cannot be written.
  void SaveConfig(const char *const *names, Error *e, const StrPtr &cwd);

  // "name=value" with the source's marker on standard output; nothing for
  // a setting that is not set. The password is never shown.
  void Print(const char *name);
  // Print for every known setting name.
  void List();

  // Kept for callers that switch settings sources; nothing to do here.
  void BeServer(const StrPtr *name) {}
  void Reload() {}

  // The known setting names, in List order, ended by null.
  static const char *const envVars[];

 private:
  EnviroItem *Lookup(const char *name);

  std::unique_ptr<EnviroTable> table;
};

// The process-wide settings.
extern Enviro enviro;

class HostEnv {
 public:
  // The host name; 0 when the system cannot tell.
  int GetHost(StrBuf &out);
  // "PWD" when set (as it is), else the process's current directory;
  // 0 when neither is known.
  int GetCwd(StrBuf &out);
  // "USER" when set, else the login name of the real user id; 0 when
  // neither exists.
  int GetUser(StrBuf &out);
  // The real user id from the password database; 0 when there is none.
  int GetUid(int &uid);
};

#endif
