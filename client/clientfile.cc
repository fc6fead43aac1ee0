// The open-file object, the server's type codes and the file helper the
// file services share.

#include "client/clientfile.h"

#include <strings.h>

#include <cerrno>
#include <initializer_list>

#include "client/client.h"
#include "client/clientuser.h"
#include "client/enviro.h"
#include "rpc/vxtag.h"
#include "support/error.h"

namespace {

// The types of the sixteen hexadecimal type codes: bit 1 of the code adds
// TypeExec, the other bits pick the kind.
const FileSysType kCodeTypes[16] = {
    TypeText,
    TypeBinary,
    TypeText | TypeExec,
    TypeBinary | TypeExec,
    TypeSymlink,
    TypeResource,
    TypeSymlink | TypeExec,
    TypeResource | TypeExec,
    TypeUnicode,
    TypeText | TypeLineLf,
    TypeUnicode | TypeExec,
    TypeText | TypeExec | TypeLineLf,
    TypeApple | TypeText,
    TypeApple | TypeBinary,
    TypeApple | TypeText | TypeExec,
    TypeApple | TypeBinary | TypeExec,
};

// The line ending a second code digit "1" to "4" asks for.
const FileSysType kCodeLines[4] = {TypeLineLf, TypeLineCr, TypeLineCrLf, TypeLineLfCrLf};

}  // namespace

ClientFile::~ClientFile() = default;

FileSysType LookupType(const StrPtr *type) {
  if (!type) return TypeText;
  const unsigned char *t = reinterpret_cast<const unsigned char *>(type->Text());
  int c = type->Length() ? t[0] : '0';

  FileSysType result;
  if (c >= '0' && c <= '9') {
    result = kCodeTypes[c - '0'];
  } else if (c >= 'A' && c <= 'F') {
    result = kCodeTypes[c - 'A' + 10];
  } else {
    // Codes newer than this client: store the bytes as they come and keep
    // only the executable bit.
    int value = c >= 'A' ? c - 'A' + 10 : c - '0';
    result = (value & 2) ? TypeBinary | TypeExec : TypeBinary;
  }

  if (!(result & TypeLineMask) && type->Length() > 1 && t[1] >= '1' && t[1] <= '4')
    result |= kCodeLines[t[1] - '1'];
  return result;
}

std::unique_ptr<FileSys> NewFile(Client *client, FileSysType type, const StrPtr &path, Error *e) {
  std::unique_ptr<FileSys> f(client->GetUi()->File(type));
  if (!f) {
    // A user interface without a class for this kind of file.
    errno = ENOTSUP;
    e->Sys("open", path.Text());
    return nullptr;
  }
  f->Set(path);
  return f;
}

std::unique_ptr<FileSys> File(Client *client, Error *e) {
  StrPtr *path = client->GetFnameDict()->GetVar(VXTag::v_path, e);
  StrPtr *type = client->GetVar(VXTag::v_type);
  if (e->Test()) return nullptr;
  return NewFile(client, LookupType(type), *path, e);
}

bool SyncFiles(Client *client) {
  const char *v = client->GetEnviro()->Get("VXFILESYNC");
  if (!v) return false;
  for (const char *off : {"0", "no", "off", "false"})
    if (!strcasecmp(v, off)) return false;
  return true;
}
