// The client's file services: the server writes workspace files in pieces
// under a handle name (open, write, close with or without commit), deletes
// them, changes their permissions, checks them, reads them back and lists
// directories.
//
// A `ClientFile` is what an open installs in the client's handle table; the
// table owns it until the matching close destroys it, which frees the slot
// and records whether the transfer failed (a later "client-Ack" for the
// handle then declines). The files it holds are its own. Content goes to a
// temporary file beside the target (unless the file class writes in place)
// that is renamed over it on a commit, so the target holds its old or its
// new content at every moment and a new file appears only when committed;
// with the sync setting (`SyncFiles`) that holds across a power loss too.

#ifndef VX_CLIENT_CLIENTFILE_H
#define VX_CLIENT_CLIENTFILE_H

#include <memory>

#include "support/handler.h"
#include "support/strbuf.h"
#include "sys/filesys.h"

class Client;
class ClientUser;
class Error;

class ClientFile : public LastChance {
 public:
  ClientFile() = default;
  // Deletes both files; one still marked delete-on-close is removed.
  ~ClientFile() override;

  // What is being written: the temporary file (for a diff, a copy of the
  // server's version); null when the open failed before a file was made.
  std::unique_ptr<FileSys> file;
  // The real target that `file` replaces on commit; null for a diff or an
  // in-place write.
  std::unique_ptr<FileSys> indirectFile;
  int isDiff = 0;
  StrBuf diffName;   // for a diff: the local file compared against
  StrBuf diffFlags;  // for a diff: the flags for the diff program
};

// The server's short type text ("0".."F", an optional line-ending digit
// second) as a FileSysType; null means text.
FileSysType LookupType(const StrPtr *type);

// A file object of `type` for `path`, made by the command's user
// interface. Null with the reason in `e` when no class stores the type.
std::unique_ptr<FileSys> NewFile(Client *client, FileSysType type, const StrPtr &path, Error *e);

// The file named by "path" (through the file-name dictionary) with the type
// of "type", made by the command's user interface. Null with the reason in
// `e` when a variable is missing or no class stores the type.
std::unique_ptr<FileSys> File(Client *client, Error *e);

// Whether the user asked (setting "VXFILESYNC") for every file the server
// writes to reach the disk before it replaces the old one. A merge result
// always does, whatever the setting.
bool SyncFiles(Client *client);

// The services, registered under "client-" plus the name after "client".
void clientOpenFile(Client *client, Error *e);
void clientWriteFile(Client *client, Error *e);
void clientCloseFile(Client *client, Error *e);
void clientDeleteFile(Client *client, Error *e);
void clientChmodFile(Client *client, Error *e);
void clientCheckFile(Client *client, Error *e);
void clientSendFile(Client *client, Error *e);
void clientScanDir(Client *client, Error *e);

#endif
