/*
 * Implements the scripted transport and the helpers that make test data. All state lies in the Log
 * shared with the test, which can therefore fill the script or change the failure point between
 * calls. The two deflate helpers run python3 as a child process, so tests that use them need it
 * installed.
 */
#include "scripttransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "support/error.h"
#include "support/msgrpc.h"
#include "testenv.h"

std::string ScriptTransport::Log::Written() const {
  std::string all;
  for (const std::string &w : writes) all += w;
  return all;
}

void ScriptTransport::Write(const char *buf, int len, bool more, Error *e) {
  // The number of recorded writes is the index of the next one. Refused writes aren't recorded, so
  // once the limit is reached every later write fails too.
  if (log->failWritesFrom >= 0 && static_cast<int>(log->writes.size()) >= log->failWritesFrom) {
    e->Set(MsgRpc::TcpSend);
    return;
  }
  log->writes.emplace_back(buf, len);
  log->held.push_back(more);
}

int ScriptTransport::Receive(char *buf, int len, Error *e) {
  // Noted before the script is checked, so reads that find the end of stream count as well.
  log->readSizes.push_back(len);
  if (log->script.empty()) return 0;
  std::string &next = log->script.front();
  int n = std::min<int>(len, static_cast<int>(next.size()));
  std::memcpy(buf, next.data(), n);
  // A chunk of 9000 bytes read with len 8192 keeps its last 808 for the next read.
  next.erase(0, n);
  if (next.empty()) log->script.pop_front();
  return n;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, 0);
  for (char &c : s) c = static_cast<char>(gen());
  return s;
}

namespace {

std::string Python(const char *code, const std::string &input) {
  vxtest::RunOptions opts;
  opts.input = input;
  vxtest::RunResult r = vxtest::Run({"python3", "-c", code}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

}  // namespace

std::string RawInflate(const std::string &compressed) {
  // The negative window size selects raw deflate, without header or checksum.
  return Python(
      "import sys, zlib\n"
      "d = zlib.decompressobj(-15)\n"
      "sys.stdout.buffer.write(d.decompress(sys.stdin.buffer.read()))\n",
      compressed);
}

std::string RawDeflateFinished(const std::string &plain) {
  return Python(
      "import sys, zlib\n"
      "c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
      "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read()) + c.flush())\n",
      plain);
}
