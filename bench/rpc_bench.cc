// Bulk transfer between two Rpc ends over loopback TCP: "data" variables of
// 64 KB, plain and compressed (text-like and random data), against a raw
// socket copy of the same bytes measured in the same run.
//
//   rpc_bench [megabytes]     (default 256)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "net/netendpoint.h"
#include "net/nettransport.h"
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "support/error.h"

namespace {

// Size of every piece sent, both raw and as a variable. The blocks handed to the transfers must
// hold at least this many bytes.
constexpr int kChunk = 64 * 1024;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Ends the whole process, whichever thread calls it, so a failure on the serving side does not
// leave the sender waiting.
void Die(const char *what, const Error &e) {
  StrBuf b;
  e.Fmt(b);
  std::fprintf(stderr, "%s: %s\n", what, b.Text());
  std::exit(1);
}

// --- the reference: a plain socket, 64 KB writes and reads

double RawCopy(const std::string &block, long total) {
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // The port was left at 0, so the system picks a free one; getsockname then writes it into the
  // address that the connect below uses.
  if (bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a) || listen(ls, 1) ||
      getsockname(ls, reinterpret_cast<sockaddr *>(&a), &n)) {
    std::perror("raw socket");
    std::exit(1);
  }
  // The socket is already listening, so the connect below can succeed even before this thread
  // reaches accept.
  std::thread reader([ls, total] {
    int s = accept(ls, nullptr, nullptr);
    std::string buf(kChunk, 0);
    for (long got = 0; got < total;) {
      // A read may return less than a full piece, so progress is counted in bytes, not in reads.
      ssize_t r = read(s, &buf[0], kChunk);
      if (r <= 0) break;
      got += r;
    }
    (void)!write(s, "k", 1);
    close(s);
  });
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a)) {
    std::perror("raw connect");
    std::exit(1);
  }
  // The clock starts once the connection stands and stops when the reader's single byte arrives.
  // Without that answer the time would end while data still sat in socket buffers.
  Clock::time_point start = Clock::now();
  for (long sent = 0; sent < total; sent += kChunk)
    if (write(s, block.data(), kChunk) != kChunk) std::exit(1);
  char k;
  (void)!read(s, &k, 1);
  double t = Seconds(start);
  reader.join();
  close(s);
  close(ls);
  return t;
}

// --- two Rpc ends

long received = 0;

// Runs on the serving thread and only adds up lengths, so the figure measures the transport and
// not any work on the data.
void BenchData(Rpc *rpc, Error *e) { received += rpc->GetVar("data")->Length(); }

// Everything before it has been handled: answer, so the sender can stop
// its clock.
void BenchDone(Rpc *rpc, Error *e) {
  // The count goes out in 64 KB pieces, which keeps it within an int: 256 MB is sent as 4096. The
  // sender checks the received total itself and does not read this value.
  rpc->SetVar("bytes", static_cast<int>(received / kChunk));
  rpc->Invoke("release");
}

const RpcDispatch benchHandlers[] = {
    {"bench-data", BenchData}, {"bench-done", BenchDone}, {nullptr, nullptr}};

// Serves one connection and returns when the other end goes away, which is what lets the join in
// the transfer finish.
void Serve(RpcService *service) {
  Error e;
  Rpc rpc(service);
  rpc.Connect(&e);
  if (e.Test()) Die("accept", e);
  while (!rpc.Dropped()) rpc.Dispatch();
  rpc.Disconnect();
}

double RpcTransfer(const std::string &block, long total, bool compress) {
  received = 0;
  Error e;
  RpcService far;
  // Port 0 asks for any free port. The number is known only after Listen, so the near end takes
  // its address from the listening endpoint.
  far.SetEndpoint("127.0.0.1:0", &e);
  far.Listen(&e);
  if (e.Test()) Die("listen", e);
  far.Dispatcher(benchHandlers);
  std::thread server(Serve, &far);

  RpcService near;
  near.SetEndpoint(far.GetEndpoint()->GetListenAddress(NetAddrPort)->Text(), &e);
  Rpc rpc(&near);
  rpc.Connect(&e);
  if (e.Test()) Die("connect", e);

  Clock::time_point start = Clock::now();
  // Switching compression on falls inside the timed span, so its cost counts against the
  // compressed figures.
  if (compress) rpc.StartCompression(&e);
  StrRef data(block.data(), kChunk);
  for (long sent = 0; sent < total; sent += kChunk) {
    rpc.SetVar("data", data);
    rpc.Invoke("bench-data");
  }
  // This message follows the data on the same connection, so its reply shows that all the pieces
  // before it were handled. Dispatch then waits for that reply.
  rpc.Invoke("bench-done");
  rpc.Dispatch();
  double t = Seconds(start);
  // A dropped connection or a short count ends the run, as the speed would otherwise be worked out
  // from bytes that never arrived.
  if (rpc.Dropped() || received != total) Die("transfer", *rpc.IoError());

  rpc.ReleaseFinal();
  // The disconnect must come before the join: the serving loop ends only once its connection
  // drops, so the other order would wait forever.
  rpc.Disconnect();
  server.join();
  return t;
}

// The two remainders repeat together only after 389 * 17 = 6613 lines, and a block holds about
// 1400, so no whole line occurs twice although the lines are much alike. The last line is cut to
// reach the exact size.
std::string TextBlock() {
  std::string s;
  for (int i = 0; s.size() < kChunk; ++i)
    s += "... //depot/main/src/file" + std::to_string(i % 389) + ".c#" + std::to_string(i % 17) +
         " - edit change\n";
  s.resize(kChunk);
  return s;
}

// The fixed seed gives the same bytes in every run, and random bytes leave a compressor nothing to
// gain.
std::string RandomBlock() {
  std::mt19937 gen(5);
  std::string s(kChunk, 0);
  for (char &c : s) c = static_cast<char>(gen());
  return s;
}

// The best of three runs, so that a stray scheduling hiccup does not decide.
template <class F>
double Best(F run) {
  double best = run();
  for (int i = 0; i < 2; ++i) best = std::min(best, run());
  return best;
}

void Report(const char *what, long total, double seconds, double reference) {
  double mbs = total / 1048576.0 / seconds;
  std::printf("%-28s %9.1f MB/s", what, mbs);
  // Above 1 means faster than the raw copy: 0.5 s against a raw 0.25 s prints 0.50. A reference of
  // 0 leaves the ratio out, as for the raw copy itself.
  if (reference > 0) std::printf("   ratio to raw copy %.2f", reference / seconds);
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  long mb = argc > 1 ? std::atol(argv[1]) : 256;
  // Both transfers send full pieces only, so the total must be a multiple of the piece size; one
  // megabyte is 16 pieces.
  long total = mb * 1048576 / kChunk * kChunk;
  std::string text = TextBlock(), noise = RandomBlock();

  std::printf("moving %ld MB in %d KB \"data\" variables over loopback TCP\n", mb, kChunk / 1024);
  // The raw copy runs first because each later line is printed as a ratio to it.
  double raw = Best([&] { return RawCopy(noise, total); });
  Report("raw socket copy (64 KB)", total, raw, 0);
  Report("rpc plain", total, Best([&] { return RpcTransfer(noise, total, false); }), raw);
  Report("rpc compressed, text", total, Best([&] { return RpcTransfer(text, total, true); }), raw);
  Report("rpc compressed, random", total, Best([&] { return RpcTransfer(noise, total, true); }), raw);
  return 0;
}
