/*
 * Builds and parses message bodies in one shared layout. When sending, MakeVar leaves a blank
 * length that EndVar fills in once the value's size is known, so a value can be appended piece by
 * piece. When receiving, the caller fills the raw buffer first, then Parse checks each length and
 * records views into those bytes for the lookups.
 */
#include "rpc/rpcbuffer.h"

#include <cstdio>
#include <cstring>

#include "rpc/vxtag.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {

// Values this long are traced as "<big>" to keep traces readable.
constexpr int kBigValue = 110;

// Received messages with more named variables than this get an index.
constexpr int kSearched = 32;

void TraceVar(const char *who, const StrPtr &name, const StrPtr &value) {
  if (vxdebug[DT_RPC] <= 2) return;
  if (value.Length() >= kBigValue)
    std::printf("%s %.*s = <big>\n", who, name.Length(), name.Text());
  else
    std::printf("%s %.*s = %.*s\n", who, name.Length(), name.Text(), value.Length(), value.Text());
}

}  // namespace

// --- sending

StrBuf *RpcSendBuffer::MakeVar(const StrPtr &name) {
  EndVar();
  Append(&name);
  // Five zero bytes: the name's terminator and a four-byte length that EndVar overwrites. They
  // keep openValue above 0 even for an empty name, so 0 can mean that nothing is open.
  char *head = Alloc(5);
  std::memset(head, 0, 5);
  openValue = Length();
  return this;
}

void RpcSendBuffer::EndVar() {
  if (!openValue) return;
  unsigned n = static_cast<unsigned>(Length() - openValue);
  // With name "arg" and value "hi" in an empty buffer, openValue is 8 and n is 2, so bytes 4 to 7
  // become 2, 0, 0, 0.
  unsigned char *size = UText() + openValue - 4;
  for (int i = 0; i < 4; ++i) size[i] = static_cast<unsigned char>(n >> (8 * i));
  *Alloc(1) = 0;
  Terminate();
  openValue = 0;
}

void RpcSendBuffer::SetVar(const StrPtr &name, const StrPtr &value) {
  MakeVar(name);
  Append(&value);
  EndVar();
  TraceVar("RpcSendBuffer", name, value);
}

void RpcSendBuffer::CopyVars(RpcRecvBuffer *in) {
  StrRef name, value;
  for (int i = 0; in->GetVarX(i, name, value); ++i) {
    if (name == VXTag::v_func) break;
    if (name == VXTag::v_data) continue;
    SetVar(name, value);
  }
}

void RpcSendBuffer::Clear() {
  StrBuf::Clear();
  openValue = 0;
}

// --- receiving

void RpcRecvBuffer::Forget() {
  namedVars.Clear();
  positional.Clear();
  index.clear();
}

StrPtr *RpcRecvBuffer::GetVar(const StrPtr &name) {
  if (index.empty()) return namedVars.GetVar(name);
  auto it = index.find(std::string_view(name.Text(), name.Length()));
  return it == index.end() ? nullptr : &it->second;
}

void RpcRecvBuffer::Parse(Error *e) {
  Forget();
  const char *p = raw.Text();
  const char *end = raw.End();
  while (p < end) {
    // A peer may declare any lengths: every variable must lie wholly
    // inside the body, its closing zero byte included.
    const char *zero = static_cast<const char *>(std::memchr(p, 0, end - p));
    if (!zero || end - zero < 5) break;
    const unsigned char *size = reinterpret_cast<const unsigned char *>(zero + 1);
    unsigned long n = size[0] | size[1] << 8 | size[2] << 16 | static_cast<unsigned long>(size[3]) << 24;
    const char *value = zero + 5;
    // The value needs n bytes plus its closing zero, so n must be below what is left: with 3 bytes
    // left, 2 is the largest length accepted. Breaking leaves p before end, which the check after
    // the loop takes as failure.
    if (n >= static_cast<unsigned long>(end - value)) break;

    StrRef varName(p, static_cast<int>(zero - p));
    StrRef varValue(value, static_cast<int>(n));
    if (varName.Length())
      namedVars.SetVar(varName, varValue);
    else
      positional.Put(varValue);
    TraceVar("RpcRecvBuffer", varName, varValue);
    p = value + n + 1;
  }
  if (p < end) {
    Forget();
    e->Set(MsgRpc::Read);
    return;
  }
  if (namedVars.GetCount() <= kSearched) return;
  StrRef name, value;
  // emplace keeps the first value of a name, as the search in order does.
  for (int i = 0; namedVars.GetVar(i, name, value); ++i)
    index.emplace(std::string_view(name.Text(), name.Length()), value);
}
