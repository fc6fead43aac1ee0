// The receiving side of the RPC wire: frames read from a stream (plain or,
// with bit 0 of the first byte, raw-deflate compressed) and parsed into
// variables. With bit 1 the rest is parsed as one message body directly.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "net/netstdio.h"
#include "rpc/rpcbuffer.h"
#include "rpc/rpctransport.h"
#include "support/error.h"

namespace {

// Touches every variable so that a view outside the body would be caught.
void Walk(RpcRecvBuffer &in) {
  StrRef name, value;
  unsigned sum = 0;
  for (int i = 0; in.GetVarX(i, name, value); ++i)
    for (int j = 0; j < value.Length(); ++j) sum += static_cast<unsigned char>(value[j]);
  for (int i = 0; i < in.GetArgc(); ++i) sum += in.GetArgi(i)->Length();
  (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int mode = data[0];
  const char *stream = reinterpret_cast<const char *>(data + 1);
  size_t n = size - 1;

  Error e;
  RpcRecvBuffer in;
  if (mode & 2) {
    in.GetBuffer()->Set(stream, static_cast<int>(n));
    in.Parse(&e);
    Walk(in);
    return 0;
  }

  // The bytes arrive through a real descriptor, as from a peer.
  int fd = memfd_create("rpc_fuzz", 0);
  int sink = open("/dev/null", O_WRONLY);
  if (fd < 0 || sink < 0) {
    if (fd >= 0) close(fd);
    if (sink >= 0) close(sink);
    return 0;
  }
  // The transport owns both descriptors from here on.
  RpcTransport t(new NetStdioTransport(fd, sink));
  if (write(fd, stream, n) != static_cast<ssize_t>(n)) return 0;
  lseek(fd, 0, SEEK_SET);
  if (mode & 1) t.RecvCompression(&e);
  while (!e.Test()) {
    in.GetBuffer()->Clear();
    if (t.Receive(in.GetBuffer(), &e) <= 0) break;
    in.Parse(&e);
    Walk(in);
  }
  return 0;
}
