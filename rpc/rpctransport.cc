#include "rpc/rpctransport.h"

#include <algorithm>

#include "support/error.h"
#include "support/msgrpc.h"
#include "support/strbuf.h"

namespace {

constexpr int kHeader = 5;
// The body buffer starts at this size and at most doubles per read, so
// what it holds never exceeds twice what arrived (plus this much).
constexpr unsigned kFirstChunk = 64 * 1024;

}  // namespace

void RpcTransport::Send(const StrPtr *body, Error *e) {
  if (body->Length() > kMaxBody) {
    e->Set(MsgRpc::TooBig);
    return;
  }
  unsigned n = static_cast<unsigned>(body->Length());
  unsigned char header[kHeader];
  for (int i = 0; i < 4; ++i) header[i + 1] = static_cast<unsigned char>(n >> (8 * i));
  header[0] = header[1] ^ header[2] ^ header[3] ^ header[4];
  NetBuffer::Send(reinterpret_cast<char *>(header), kHeader, e);
  if (!e->Test()) NetBuffer::Send(body->Text(), body->Length(), e);
}

int RpcTransport::Receive(StrBuf *body, Error *e) {
  unsigned char header[kHeader];
  int r = NetBuffer::Receive(reinterpret_cast<char *>(header), kHeader, e);
  if (e->Test()) return -1;
  if (r <= 0) return 0;
  if (header[0] != (header[1] ^ header[2] ^ header[3] ^ header[4])) {
    e->Set(MsgRpc::NotVX);
    return -1;
  }
  unsigned long n =
      header[1] | header[2] << 8 | header[3] << 16 | static_cast<unsigned long>(header[4]) << 24;
  // No sender frames more than kMaxBody: a longer header is not ours.
  if (n > static_cast<unsigned long>(kMaxBody)) {
    e->Set(MsgRpc::NotVX);
    return -1;
  }

  int start = body->Length();
  unsigned long got = 0;
  do {
    unsigned chunk =
        static_cast<unsigned>(std::min<unsigned long>(n - got, std::max<unsigned long>(kFirstChunk, got)));
    char *p = body->Alloc(static_cast<int>(chunk));
    r = NetBuffer::Receive(p, static_cast<int>(chunk), e);
    if (r <= 0) {
      body->SetLength(start + static_cast<int>(got));
      body->Terminate();
      // An empty body is refused the same way as one cut short.
      if (!r) e->Set(MsgRpc::Read);
      return -1;
    }
    got += chunk;
  } while (got < n);
  body->Terminate();
  return 1;
}
