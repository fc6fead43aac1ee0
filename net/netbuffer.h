// `NetBuffer` batches small writes into blocks of kBlock bytes, reads ahead
// in such blocks and delivers exactly the count asked for. Writes and reads
// of a block or more bypass the buffers, whole blocks at a time. A block
// holds many of the 4 KB pieces files travel in, so a stream of them costs
// a system call per block rather than per piece. Each direction can switch
// once, at a point both peers agree on, to a raw deflate stream (window
// bits -15) that is fully flushed at every `Flush`.
//
// The buffer owns the transport below it and deletes it when destroyed.

#ifndef VX_NET_NETBUFFER_H
#define VX_NET_NETBUFFER_H

#include <memory>

#include "net/nettransport.h"

struct z_stream_s;

class NetBuffer : public NetTransport {
 public:
  static constexpr int kBlock = 64 * 1024;

  explicit NetBuffer(NetTransport *lower);
  ~NetBuffer() override;
  NetBuffer(const NetBuffer &) = delete;
  NetBuffer &operator=(const NetBuffer &) = delete;

  // The transport's answer; when the peer is gone the read-ahead bytes are
  // dropped.
  int IsAlive() override;
  StrPtr *GetAddress(int flags) override;
  StrPtr *GetPeerAddress(int flags) override;
  // Queues the bytes; full blocks go to the transport. On failure `e` holds
  // the transport's messages or MsgSupp::Deflate and queuing stops.
  void Send(const char *buf, int len, Error *e) override;
  // Returns `len` once that many bytes were delivered; 0 at end of stream
  // or on failure (compressed mode); a negative transport result in plain
  // mode. Failures leave the transport's messages or MsgSupp::Inflate.
  int Receive(char *buf, int len, Error *e) override;
  void Close() override;

  // Writes everything queued; in compressed mode ends at a full-flush point.
  void Flush(Error *e);
  // Whether bytes of the peer are read ahead: a receive need not wait.
  bool HasReadAhead() const { return recvPtr < recvEnd; }
  // Everything sent from now on is compressed; what was queued before goes
  // out plain first. MsgSupp::DeflateInit on failure (sending stays plain).
  void SendCompression(Error *e);
  // Everything received from now on, including bytes already read ahead, is
  // decompressed. MsgSupp::InflateInit on failure.
  void RecvCompression(Error *e);

 private:
  void SendPlain(const char *buf, int len, Error *e);
  void SendDeflated(const char *buf, int len, Error *e);
  int ReceivePlain(char *buf, int len, Error *e);
  int ReceiveInflated(char *buf, int len, Error *e);
  void FlushDeflated(Error *e);
  // Hands the compressor's output area to the transport and empties it.
  void SendDeflatedBlock(Error *e);

  // Ends a compression stream and frees it.
  struct InflateEnd {
    void operator()(z_stream_s *z) const;
  };
  struct DeflateEnd {
    void operator()(z_stream_s *z) const;
  };

  std::unique_ptr<NetTransport> lower;
  // Plain: bytes waiting in sendBuf. Compressed: non-zero when input went
  // to the compressor since the last flush.
  int sendCount = 0;
  char *recvPtr;
  char *recvEnd;
  std::unique_ptr<z_stream_s, InflateEnd> zin;
  std::unique_ptr<z_stream_s, DeflateEnd> zout;
  char sendBuf[kBlock];
  char recvBuf[kBlock];
};

#endif
