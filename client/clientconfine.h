// The check every file service makes on a path the server named, before
// anything is touched. A path holding a zero byte is always refused: the
// system calls would stop at the zero while our own path handling would
// not, so the two would act on different files. When the setting
// VXCONFINE names folders (separated by ":"), a path is refused unless it
// lies under one of them once ".." components and links in its folders are
// resolved; unset, any path the user can reach is served, as it always was.
// Services that read a file also make sure it is one that ends.
//
// Nothing is kept between calls: the folders are resolved afresh for each
// path, so one made or moved during a command is seen as it now is. The
// check alone could not hold against a server that swaps a folder for a
// link after it: a file object that passed it is therefore confined too
// (`clientConfine`), and each of its system calls then resolves the path
// beneath the confinement folder again, in the call itself.

#ifndef VX_CLIENT_CLIENTCONFINE_H
#define VX_CLIENT_CLIENTCONFINE_H

#include "support/strbuf.h"
#include "sys/filesys.h"

class Client;
class Error;

// Whether the service acts on a link that is the path's last component
// itself (writing by rename, removing) or on what it points to (reading,
// digesting, changing permissions, listing).
enum ServerPathUse { PathReplaced, PathFollowed };

// Where an accepted path lies; empty when the client is not confined.
struct ServerPath {
  StrBuf root;  // the confinement folder it lies under, resolved
};

// Refuses (MsgClient::PathZero or MsgClient::PathOutside in `e`, with the
// path) `path` for a service on a file of `type`: a link type never follows
// its last component. A confined path that cannot be
// resolved (a link to nowhere or in a loop, a path too long for the
// system) counts as outside. `where` may be null.
void clientCheckPath(Client *client, const StrPtr &path, FileSysType type, ServerPathUse use,
                     ServerPath *where, Error *e);

// clientCheckPath for the path of `f`; when it passes, `f` gets the limits
// (FileSysGuard) it must keep from then on: the confinement folder the path
// lies under (none when not confined) and the name of the settings file in
// use (VXCONFIG), which no file service may write or change.
void clientConfine(Client *client, FileSys *f, ServerPathUse use, Error *e);

// Refuses (MsgClient::NotRegular in `e`, with the path; returns false) a
// device, pipe or socket at the path of `f`, unless `f` is of the link
// type: digests, reads, sends and the copy a permission change may make
// would never end on one. A missing file or a folder passes: reading it
// fails at once, and its own operation reports that.
bool clientCheckRegular(FileSys *f, Error *e);

// Both checks for a service that reads `f` (and follows a link in its
// place), the first one confining `f` as clientConfine does, as made at the open of a merge or diff and again
// at its close: between the two the server may have put a link where the file was. False, with the refusal in
// `e`, when either refuses.
bool clientCheckFollowed(Client *client, FileSys *f, Error *e);

#endif
