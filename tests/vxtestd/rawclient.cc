/*
 * Drives a raw connection from the client's side and turns incoming calls into ClientCall records
 * for tests to inspect. The constructor sets the endpoint, the dispatch table and the protocol
 * values, which must be in place before Open connects. Command sets variables and invokes; the
 * handlers in the table then run as the server calls back, and each records first, before any
 * further action. Handlers receive a plain Rpc and cast it back to reach the shared call list and
 * prompt answer.
 */
#include "rawclient.h"

#include "rpc/vxtag.h"
#include "support/error.h"

namespace {

std::string Text(const StrPtr &s) { return std::string(s.Text(), s.Length()); }

// The cast is unchecked, so kClientTable may only serve connections that are RawClient objects.
RawClient *Of(Rpc *r) { return static_cast<RawClient *>(r); }

void Record(Rpc *r, Error *) {
  ClientCall c;
  StrRef name, value;
  for (int i = 0; r->GetVar(i, name, value); ++i) {
    if (name == VXTag::v_func)
      c.func = Text(value);
    else
      c.vars.emplace_back(Text(name), Text(value));
  }
  for (int i = 0; i < r->GetArgc(); ++i) c.args.push_back(Text(*r->GetArgi(i)));
  Of(r)->calls.push_back(c);
}

// Records, then lets the engine's own handler do its part.
void RecordAndPass(Rpc *r, Error *e) {
  Record(r, e);
  StrPtr *func = r->GetVar(VXTag::v_func);
  // The table ends at a null funcName. The loop does not stop at a match, so each entry with this
  // name runs.
  for (const RpcDispatch *d = rpcServices; d->funcName; ++d)
    if (*func == d->funcName) d->handler(r, e);
}

void Prompt(Rpc *r, Error *e) {
  Record(r, e);
  StrPtr *confirm = r->GetVar(VXTag::v_confirm);
  // A prompt that names no function to confirm with is recorded but gets no reply.
  if (!confirm) return;
  // The name is copied out before CopyVars and SetVar change the variables of the reply, and is
  // used only after them.
  std::string to = Text(*confirm);
  r->CopyVars();
  r->SetVar(VXTag::v_data, StrRef(Of(r)->promptAnswer.c_str()));
  r->Invoke(to.c_str());
}

const RpcDispatch kClientTable[] = {
    {VXTag::p_release, RecordAndPass},
    {VXTag::p_flush1, RecordAndPass},
    {VXTag::p_compress1, RecordAndPass},
    {VXTag::p_compress2, RecordAndPass},
    {VXTag::c_Prompt, Prompt},
    {VXTag::p_protocol, Record},
    {"funcHandler", Record},
    {nullptr, nullptr},
};

}  // namespace

const std::string *ClientCall::Get(const std::string &name) const {
  for (const auto &v : vars)
    if (v.first == name) return &v.second;
  return nullptr;
}

RawClient::RawClient(const std::string &address) : Rpc(&service) {
  Error e;
  service.SetEndpoint(address.c_str(), &e);
  service.Dispatcher(kClientTable);
  service.SetProtocol(VXTag::v_cmpfile, StrRef(""));
  service.SetProtocol(VXTag::v_client, StrRef("55"));
}

bool RawClient::Open() {
  Error e;
  Connect(&e);
  return !e.Test();
}

void RawClient::Command(const std::string &cmd, const std::vector<std::string> &args) {
  SetVar(VXTag::v_client, StrRef("ws1"));
  SetVar(VXTag::v_cwd, StrRef("/work/ws1"));
  SetVar(VXTag::v_host, StrRef("testhost"));
  SetVar(VXTag::v_os, StrRef("UNIX"));
  SetVar(VXTag::v_user, StrRef("tester"));
  // Arguments travel as variables with an empty name, in the order given.
  for (const std::string &a : args) SetVar(StrRef(""), StrRef(a.c_str()));
  Invoke(("user-" + cmd).c_str());
}

void RawClient::Finish() {
  // The final release needs the connection, so it comes before the close.
  ReleaseFinal();
  Disconnect();
}

std::vector<std::string> RawClient::Names() const {
  std::vector<std::string> names;
  for (const ClientCall &c : calls) names.push_back(c.func);
  return names;
}

// The result points into calls, so it holds only until another call is recorded and the vector may
// move its elements.
const ClientCall *RawClient::Find(const std::string &func) const {
  for (const ClientCall &c : calls)
    if (c.func == func) return &c;
  return nullptr;
}
