// A channel to a program over a socket pair. Connecting to "rsh:cmd args"
// starts cmd with one end of a socket pair as its standard input and
// output; the serving side (a program started that way) listens by
// protecting the channel and accepts a transport on descriptor 0.
//
// `NetStdioTransport` owns its descriptors and closes each once; a
// transport made by `Connect` also collects the program when it closes.

#ifndef VX_NET_NETSTDIO_H
#define VX_NET_NETSTDIO_H

#include <sys/types.h>

#include "net/nettcp.h"

class NetStdioTransport : public NetTcpTransport {
 public:
  // Takes ownership of both descriptors (which may be the same one) and of
  // the child `program` on the other end, when it is not -1.
  NetStdioTransport(int readFd, int writeFd, pid_t program = -1);
  ~NetStdioTransport() override;

  void Send(const char *buf, int len, Error *e) override;
  // Pipes take no such hint.
  void SendMore(const char *buf, int len, Error *e) override { Send(buf, len, e); }
  int Receive(char *buf, int len, Error *e) override;
  void Close() override;

 private:
  int readFd;
  int writeFd;
  pid_t child;
};

class NetStdioEndPoint : public NetTcpEndPoint {
 public:
  explicit NetStdioEndPoint(const StrPtr &command) : NetTcpEndPoint(command) {}

  // Starts the command; failures of socketpair or fork add MsgOs::Sys only.
  // A command that cannot be run exits with status 255, which the caller
  // sees as an end of stream.
  NetTransport *Connect(Error *e) override;
  // Ignores broken-pipe and interrupt signals and sends standard output to
  // standard error, so that stray output cannot corrupt the channel.
  void Listen(Error *e) override;
  void Unlisten() override {}
  // The channel on descriptor 0.
  NetTransport *Accept(Error *e) override;
  int IsSingle() override { return 1; }
};

#endif
