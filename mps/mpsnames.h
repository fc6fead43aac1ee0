// The names directory and the sockets in it: one local stream socket per
// exported service, named after the service and its version.
//
// The directory is per user ($MPS_DIR, else mps-<uid> under ${TMPDIR:-/tmp}),
// made with mode 0700 and refused when it is a symbolic link, not a directory
// or owned by someone else, so nobody can plant or redirect our sockets.

#ifndef VX_MPS_MPSNAMES_H
#define VX_MPS_MPSNAMES_H

#include <string>

namespace mps {

// The names directory, made when missing. false (with err) when unusable.
bool NamesDirectory(std::string *dir, std::string *err);

// Checks the naming arguments of mpsImport and mpsExport and gives the
// socket path of the service.
bool ServicePath(const char *service, const char *instance, const char *version, const char *host,
                 std::string *path, std::string *err);

// A blocking connected socket, or -1 with errno set (ENOENT or ECONNREFUSED
// when nothing serves the path).
int ConnectTo(const std::string &path);

// A non-blocking listening socket at path. A socket nobody listens on any
// more is replaced; a live one, or anything that is not a socket, is refused.
int ListenAt(const std::string &path, std::string *err);

}  // namespace mps

#endif
