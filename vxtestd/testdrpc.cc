#include "vxtestd/testdrpc.h"

#include <cstdlib>

#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "rpc/vxtag.h"
#include "support/error.h"

namespace {

std::string Text(const StrPtr &s) { return std::string(s.Text(), s.Length()); }

}  // namespace

const std::string *TestdVars::Find(const std::string &name) const {
  for (const auto &v : named)
    if (v.first == name) return &v.second;
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
    size_t i = std::strtoul(name.c_str(), nullptr, 10);
    if (name.size() < 6 && i < args.size()) return &args[i];
  }
  return nullptr;
}

std::string TestdErrorText(const Error &e) {
  StrBuf b;
  e.Fmt(b);
  std::string s(b.Text(), b.Length());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\t')) s.pop_back();
  for (char &c : s)
    if (c == '\n' || c == '\t') c = ' ';
  return s;
}

TestdVars TestdVarsOf(Rpc *r) {
  TestdVars vars;
  StrRef name, value;
  for (int i = 0; r->GetVar(i, name, value); ++i)
    if (name != VXTag::v_func) vars.named.emplace_back(Text(name), Text(value));
  for (int i = 0; i < r->GetArgc(); ++i) vars.args.push_back(Text(*r->GetArgi(i)));
  return vars;
}

void TestdPassToEngine(Rpc *r, Error *e) {
  StrPtr *func = r->GetVar(VXTag::v_func);
  for (const RpcDispatch *d = rpcServices; func && d->funcName; ++d) {
    if (*func == d->funcName) {
      d->handler(r, e);
      return;
    }
  }
}
