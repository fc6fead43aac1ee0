#include "net/netbuffer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgsupp.h"
#include "support/strops.h"

namespace {

Bytef *Bytes(const char *p) { return reinterpret_cast<Bytef *>(const_cast<char *>(p)); }

void Trace(const char *what, const char *buf, int len) {
  if (vxdebug[DT_NET] <= 3) return;
  std::printf("NetBuffer %s %d: ", what, len);
  StrOps::Dump(StrRef(buf, len));
}

}  // namespace

NetBuffer::NetBuffer(NetTransport *t) : lower(t), recvPtr(recvBuf), recvEnd(recvBuf) {}

// The streams are ended before the transport below goes.
NetBuffer::~NetBuffer() = default;

void NetBuffer::InflateEnd::operator()(z_stream_s *z) const {
  inflateEnd(z);
  delete z;
}

void NetBuffer::DeflateEnd::operator()(z_stream_s *z) const {
  deflateEnd(z);
  delete z;
}

int NetBuffer::IsAlive() {
  if (lower->IsAlive()) return 1;
  recvPtr = recvEnd;
  return 0;
}

StrPtr *NetBuffer::GetAddress(int flags) { return lower->GetAddress(flags); }

StrPtr *NetBuffer::GetPeerAddress(int flags) { return lower->GetPeerAddress(flags); }

void NetBuffer::Close() { lower->Close(); }

void NetBuffer::Send(const char *buf, int len, Error *e) {
  Trace("snd", buf, len);
  if (zout)
    SendDeflated(buf, len, e);
  else
    SendPlain(buf, len, e);
}

void NetBuffer::SendPlain(const char *buf, int len, Error *e) {
  while (len > 0) {
    // A full block waits until more data comes or a flush, so a message
    // that exactly fills it is not split from what follows. Whatever is
    // sent while bytes of this call remain is marked as followed by more:
    // those bytes go out with a later plain send, at the latest the flush.
    if (sendCount == kBlock) {
      lower->SendMore(sendBuf, kBlock, e);
      sendCount = 0;
      if (e->Test()) return;
    }
    if (sendCount > 0 || len < kBlock) {
      int n = std::min(len, kBlock - sendCount);
      std::memcpy(sendBuf + sendCount, buf, n);
      sendCount += n;
      buf += n;
      len -= n;
    } else {
      // Whole blocks go straight from the caller's memory in one write.
      int whole = len / kBlock * kBlock;
      if (whole < len)
        lower->SendMore(buf, whole, e);
      else
        lower->Send(buf, whole, e);
      if (e->Test()) return;
      buf += whole;
      len -= whole;
    }
  }
}

void NetBuffer::SendDeflatedBlock(Error *e) {
  int produced = kBlock - static_cast<int>(zout->avail_out);
  if (produced > 0) lower->Send(sendBuf, produced, e);
  zout->next_out = Bytes(sendBuf);
  zout->avail_out = kBlock;
}

void NetBuffer::SendDeflated(const char *buf, int len, Error *e) {
  zout->next_in = Bytes(buf);
  zout->avail_in = len;
  while (zout->avail_in > 0 && !e->Test()) {
    if (zout->avail_out == 0) {
      SendDeflatedBlock(e);
      if (e->Test()) break;
    }
    if (deflate(zout.get(), Z_NO_FLUSH) != Z_OK) e->Set(MsgSupp::Deflate);
  }
  sendCount = 1;
}

void NetBuffer::Flush(Error *e) {
  if (!sendCount) return;
  if (vxdebug[DT_NET] > 4) std::printf("NetBuffer flush\n");
  if (zout)
    FlushDeflated(e);
  else
    lower->Send(sendBuf, sendCount, e);
  sendCount = 0;
}

void NetBuffer::FlushDeflated(Error *e) {
  zout->next_in = nullptr;
  zout->avail_in = 0;
  // The flush is complete once deflate leaves room in the output area.
  bool finished = false;
  while (!e->Test()) {
    if (zout->avail_out == 0 || finished) {
      SendDeflatedBlock(e);
      if (finished) break;
    }
    int r = deflate(zout.get(), Z_FULL_FLUSH);
    // Z_BUF_ERROR only says there was nothing left to do.
    if (r != Z_OK && r != Z_BUF_ERROR) e->Set(MsgSupp::Deflate);
    finished = zout->avail_out > 0;
  }
}

int NetBuffer::Receive(char *buf, int len, Error *e) {
  int r = zin ? ReceiveInflated(buf, len, e) : ReceivePlain(buf, len, e);
  if (r > 0) Trace("rcv", buf, r);
  return r;
}

int NetBuffer::ReceivePlain(char *buf, int len, Error *e) {
  char *p = buf;
  int want = len;
  while (want > 0) {
    if (recvPtr < recvEnd) {
      int n = std::min(want, static_cast<int>(recvEnd - recvPtr));
      std::memcpy(p, recvPtr, n);
      recvPtr += n;
      p += n;
      want -= n;
    } else if (want >= kBlock) {
      // As many whole blocks as are wanted, straight into the caller's memory.
      int r = lower->Receive(p, want / kBlock * kBlock, e);
      if (r <= 0) return r;
      p += r;
      want -= r;
    } else {
      int r = lower->Receive(recvBuf, kBlock, e);
      if (r <= 0) return r;
      recvPtr = recvBuf;
      recvEnd = recvBuf + r;
    }
  }
  return len;
}

int NetBuffer::ReceiveInflated(char *buf, int len, Error *e) {
  zin->next_out = Bytes(buf);
  zin->avail_out = len;
  while (zin->avail_out > 0) {
    if (recvPtr == recvEnd) {
      int r = lower->Receive(recvBuf, kBlock, e);
      if (e->Test() || r <= 0) return 0;
      recvPtr = recvBuf;
      recvEnd = recvBuf + r;
    }
    zin->next_in = Bytes(recvPtr);
    zin->avail_in = static_cast<uInt>(recvEnd - recvPtr);
    int r = inflate(zin.get(), Z_NO_FLUSH);
    recvPtr = reinterpret_cast<char *>(zin->next_in);
    if (r == Z_STREAM_END) {
      // Our senders never end the stream; a peer that does has sent all it
      // will send, and bytes it did not produce must not be delivered.
      if (zin->avail_out > 0) return 0;
      break;
    }
    if (r != Z_OK) {
      e->Set(MsgSupp::Inflate);
      return 0;
    }
  }
  return len;
}

void NetBuffer::SendCompression(Error *e) {
  if (zout) return;
  if (vxdebug[DT_NET] > 4) std::printf("NetBuffer send compressing\n");
  // Everything queued so far belongs before the switch point.
  Flush(e);
  std::unique_ptr<z_stream> fresh(new z_stream{});
  if (deflateInit2(fresh.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    e->Set(MsgSupp::DeflateInit);
    return;
  }
  zout.reset(fresh.release());
  zout->next_out = Bytes(sendBuf);
  zout->avail_out = kBlock;
}

void NetBuffer::RecvCompression(Error *e) {
  if (zin) return;
  if (vxdebug[DT_NET] > 4) std::printf("NetBuffer recv compressing\n");
  std::unique_ptr<z_stream> fresh(new z_stream{});
  if (inflateInit2(fresh.get(), -15) != Z_OK) {
    e->Set(MsgSupp::InflateInit);
    return;
  }
  zin.reset(fresh.release());
  // Bytes already read ahead (recvPtr to recvEnd) lie after the switch
  // point: they are the first compressed input.
}
