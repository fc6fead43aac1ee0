#include "rpcpeer.h"

#include <string>

#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "support/error.h"

namespace {

// What "peer-sink" has taken in on this connection.
long sinkBytes = 0;
int sinkMessages = 0;

// Sends back every variable received, named and positional, as
// "main-echoed", then releases the caller's dispatch.
void PeerEcho(Rpc *rpc, Error *e) {
  StrRef name, value;
  for (int i = 0; rpc->GetVar(i, name, value); ++i)
    if (name != "func") rpc->SetVar(name, value);
  for (int i = 0; i < rpc->GetArgc(); ++i) rpc->SetVar(StrRef::null, *rpc->GetArgi(i));
  rpc->Invoke("main-echoed");
  rpc->Release();
}

void PeerSink(Rpc *rpc, Error *e) {
  if (StrPtr *data = rpc->GetVar("data")) sinkBytes += data->Length();
  ++sinkMessages;
}

void PeerCount(Rpc *rpc, Error *e) {
  rpc->SetVar("bytes", std::to_string(sinkBytes).c_str());
  rpc->SetVar("messages", sinkMessages);
  rpc->Invoke("main-count");
  rpc->Release();
}

void PeerCompress(Rpc *rpc, Error *e) { rpc->StartCompression(e); }

// Calls a function the test side does not know, then releases it.
void PeerCallUnknown(Rpc *rpc, Error *e) {
  rpc->SetVar("x", "1");
  rpc->Invoke("main-unknown");
  rpc->Release();
}

void PeerCallFailing(Rpc *rpc, Error *e) {
  rpc->Invoke("main-fail");
  rpc->Release();
}

// Streams "count" duplex messages of "size" data bytes to the caller, waits
// for every acknowledgement and releases it with "release2".
void PeerStream(Rpc *rpc, Error *e) {
  int count = rpc->GetVar("count")->Atoi();
  std::string data(rpc->GetVar("size")->Atoi(), 'd');
  for (int i = 0; i < count; ++i) {
    rpc->SetVar("data", data.c_str());
    rpc->InvokeDuplex("main-data");
  }
  rpc->FlushDuplex();
  rpc->ReleaseFinal();
}

const RpcDispatch peerHandlers[] = {
    {"peer-echo", PeerEcho},
    {"peer-sink", PeerSink},
    {"peer-count", PeerCount},
    {"peer-compress", PeerCompress},
    {"peer-call-unknown", PeerCallUnknown},
    {"peer-call-failing", PeerCallFailing},
    {"peer-stream", PeerStream},
    {nullptr, nullptr},
};

}  // namespace

void RunPeer(RpcService *service, Error *e) {
  sinkBytes = 0;
  sinkMessages = 0;
  service->Dispatcher(peerHandlers);
  Rpc rpc(service);
  rpc.Connect(e);
  while (!e->Test() && !rpc.Dropped()) rpc.Dispatch();
  rpc.Disconnect();
}
