// A transport for tests: it records every write it is given, and serves
// reads from a script of chunks (one chunk, or the part of it that fits,
// per read), then reports the end of stream. Writes can be made to fail
// from a given write on.

#ifndef VX_TESTS_NET_SCRIPTTRANSPORT_H
#define VX_TESTS_NET_SCRIPTTRANSPORT_H

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "net/nettransport.h"
#include "support/strbuf.h"

class ScriptTransport : public NetTransport {
 public:
  // What the test sees; shared with the test after the transport is handed
  // to a buffer that owns (and deletes) it.
  struct Log {
    std::vector<std::string> writes;
    std::vector<bool> held;      // per write: it came as a SendMore
    std::vector<int> readSizes;  // the `len` of each Receive call
    std::deque<std::string> script;
    int failWritesFrom = -1;  // index of the first write to refuse
    bool alive = true;
    bool closed = false;
    std::string Written() const;
  };

  explicit ScriptTransport(Log *log) : log(log) {}

  int IsAlive() override { return log->alive; }
  StrPtr *GetAddress(int flags) override { return &address; }
  StrPtr *GetPeerAddress(int flags) override { return &address; }
  void Send(const char *buf, int len, Error *e) override { Write(buf, len, false, e); }
  void SendMore(const char *buf, int len, Error *e) override { Write(buf, len, true, e); }
  int Receive(char *buf, int len, Error *e) override;
  void Close() override { log->closed = true; }

 private:
  void Write(const char *buf, int len, bool more, Error *e);

  Log *log;
  StrBuf address{"script"};
};

// `n` bytes that do not compress, the same for the same seed.
std::string RandomBytes(size_t n, unsigned seed = 7);

// Bytes decoded by an independent raw-deflate decoder (python3's zlib).
std::string RawInflate(const std::string &compressed);
// Bytes compressed by the same independent coder as one finished raw
// deflate stream.
std::string RawDeflateFinished(const std::string &plain);

#endif
