/*
 * Carries one client connection from its protocol message to its end. Messages reach Received,
 * which just notes them in the session's fields: a command to run, a protocol message to answer, a
 * reply, an acknowledgement or a piece of a file. Serve acts on the first two; the rest are picked
 * up by the command that runs. Such a command sends with Call and dispatches further messages
 * itself in Await or Acknowledged, so Received also runs in the middle of a command. What is
 * waited for must therefore be set before dispatching, and each wait ends as soon as Live turns
 * false.
 */
#include "vxtestd/depot/depotsession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rpc/rpcservice.h"
#include "rpc/vxtag.h"
#include "support/error.h"
#include "support/md5.h"
#include "vxtestd/interrupter.h"

namespace {

// A connection refused for want of room gets this long to hear why.
constexpr int kRefusalMs = 5000;
// File content goes out in pieces of this size.
constexpr size_t kPiece = 32 * 1024;

// The cast holds only for an Rpc built as a DepotRpc, so kTable must serve no other kind of
// connection.
DepotSession *Of(Rpc *r) { return static_cast<DepotRpc *>(r)->session; }

// Copies by length, not up to a zero byte, so binary values come through whole.
std::string Text(const StrPtr &s) { return std::string(s.Text(), s.Length()); }

// The flush and compress messages belong to the RPC layer itself, so the engine must get them too;
// the other entries of the table end at Received.
void ReceiveAndPass(Rpc *r, Error *e) {
  Of(r)->Received();
  TestdPassToEngine(r, e);
}

// "user-" commands and "dm-" replies have no entry of their own and arrive here by way of
// "funcHandler".
void Receive(Rpc *r, Error *) { Of(r)->Received(); }

}  // namespace

// "echo" and "exit" from a client are ignored: a client must not be able
// to print on the server's output or end the server.
const RpcDispatch DepotSession::kTable[] = {
    {VXTag::p_flush1, ReceiveAndPass},
    {VXTag::p_flush2, ReceiveAndPass},
    {VXTag::p_compress1, ReceiveAndPass},
    {VXTag::p_compress2, ReceiveAndPass},
    {VXTag::p_protocol, Receive},
    {VXTag::p_release, Receive},
    {VXTag::p_release2, Receive},
    {VXTag::p_echo, Receive},
    {VXTag::p_exit, Receive},
    {"funcHandler", Receive},
    {nullptr, nullptr},
};

// The DepotRpc keeps a pointer to this session, so a session must stay where it was built: a
// copy's handlers would note messages in the first one.
DepotSession::DepotSession(RpcService *service, DepotStore *store, const TestdOptions *options)
    : rpc(service, this), store(store), options(options) {}

// Connect reports through the Error object; `error` is written only when that holds a failure.
bool DepotSession::Accept(std::string *error) {
  Error e;
  rpc.Connect(&e);
  if (!e.Test()) return true;
  *error = TestdErrorText(e);
  return false;
}

// Sorts a message by its function name. It may run inside a command's wait, so it neither sends
// nor starts anything: a second command that arrives meanwhile is queued for Serve.
void DepotSession::Received() {
  StrPtr *f = rpc.GetVar(VXTag::v_func);
  std::string func = f ? Text(*f) : std::string();
  if (!collectFunc.empty() && func == collectFunc) {
    // A piece of a file being read: straight to its file, not kept.
    StrPtr *data = rpc.GetVar(VXTag::v_data);
    // A write may take part of the data, so the loop goes on from there: 20000 of 32768 bytes
    // written leaves 12768 for the next turn. After a failure later pieces are dropped, while
    // GetFile still waits for the client's closing reply.
    for (size_t at = 0; data && !collectFailed && at < static_cast<size_t>(data->Length());) {
      ssize_t n = write(collectFd, data->Text() + at, data->Length() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) collectFailed = true;
      at += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return;
  }
  // The variables are copied only where they are used, and moved from
  // there on: a message costs its own size once, not once for each copy.
  if (func == "dm-Put" || func == "dm-PutFailed") {
    // Answers to files sent ahead are kept by handle, because they can come while the command
    // waits for something else.
    StrPtr *h = rpc.GetVar(VXTag::v_handle);
    if (h) acks[Text(*h)] = func == "dm-Put";
  } else if (func == VXTag::p_protocol) {
    // Counted here and answered by Serve, one answer for each message.
    ++protocolPending;
  } else if (func == VXTag::p_release2 || func == VXTag::p_exit) {
    // This makes Live false, which ends every wait and then Serve. A plain p_release has a table
    // entry but changes nothing here.
    finished = true;
  } else if (func.compare(0, 5, "user-") == 0) {
    // The five characters of "user-" are cut off: "user-sync" is queued as "sync". The variables
    // are copied out because other messages may be dispatched before the command runs.
    pending.emplace_back(func.substr(5), TestdVarsOf(&rpc));
  }
  // Only the first match is taken: once `got` is set, later replies are passed over until the next
  // Await clears it.
  for (const std::string &w : waitingFor) {
    if (got.empty() && func == w) {
      got = func;
      reply = TestdVarsOf(&rpc);
    }
  }
}

// `finished` is not reset once set, so a session that has ended stays ended.
bool DepotSession::Live() { return !Interrupter::StopRequested() && !finished && !rpc.Dropped(); }

// Between commands the connection may stay idle up to the limit; the
// alarm then cuts the wait for the next message short. While a command
// runs there is no limit: a person may think at a prompt as long as the
// client stays connected.
void DepotSession::Serve() {
  // The LL factor keeps the product in 64 bits: 3000000 s would be 3000000000 ms, more than a
  // 32-bit int holds.
  long long idleMs = refusal.empty() ? options->idleSeconds * 1000LL : kRefusalMs;
  long long idleSince = Interrupter::NowMs();
  while (Live()) {
    // Protocol messages are answered before the next queued command starts, so its output does not
    // go out ahead of the answer.
    if (protocolPending) {
      --protocolPending;
      AnswerProtocol();
    } else if (!pending.empty()) {
      // The entry leaves the queue before it runs, since the command's own waits may add to the
      // queue.
      auto c = std::move(pending.front());
      pending.pop_front();
      RunCommand(std::move(c.second), c.first);
      // The idle time counts from the end of a command, so a long one does not use it up.
      idleSince = Interrupter::NowMs();
    } else {
      // Messages that are not commands do not restart the clock: with a limit of 600000 ms and
      // 450000 ms gone, 150000 ms are left whatever else arrives.
      long long left = idleMs - (Interrupter::NowMs() - idleSince);
      if (left > 0) {
        // The cap keeps the cast within an int; 1 << 30 ms is about 12 days.
        Interrupter::Arm(static_cast<int>(std::min<long long>(left, 1LL << 30)));
        rpc.DispatchOne();
        Interrupter::Disarm();
      }
      // Passing the limit is not enough by itself: if a message came in just then and the
      // connection stands, the loop turns once more, so that a command just queued still runs.
      idled = Interrupter::NowMs() - idleSince >= idleMs && (left <= 0 || rpc.Dropped());
      if (idled) break;
    }
  }
  // The alarm bounds the disconnect too, so an unresponsive peer cannot hold the process: 5 s when
  // the client ended the session, otherwise a tenth of a second.
  Interrupter::Arm(finished ? 5000 : 100);
  rpc.Disconnect();
  Interrupter::Disarm();
}

void DepotSession::AnswerProtocol() {
  // File types up to executable text and binary; a client substitutes or
  // refuses the rest when it adds a file.
  Call(VXTag::p_protocol, {{"server2", "40"}, {"xfiles", "0"}});
}

// Several reasons can hold at once, so the order decides: a refused connection that also ran out
// of time is logged as refused.
std::string DepotSession::EndReason() const {
  if (!refusal.empty()) return "refused: " + refusal;
  if (Interrupter::StopRequested()) return "the server is stopping";
  if (finished) return "the client ended it";
  if (idled) return "idle for " + std::to_string(options->idleSeconds) + " s with no command";
  return "the connection was lost";
}

// A refused command still gets its error and a release, so the client is not left waiting for the
// command to end.
void DepotSession::RunCommand(TestdVars vars, const std::string &name) {
  if (!refusal.empty()) {
    Fail(refusal);
    rpc.Invoke(VXTag::p_release);
    return;
  }
  DepotCommand c;
  c.name = name;
  // A variable that was not sent reads as empty, so commands cannot tell the two apart.
  auto var = [&vars](const char *name) {
    const std::string *found = vars.Find(name);
    return found ? *found : std::string();
  };
  c.user = var("user");
  c.client = var("client");
  c.cwd = var("cwd");
  c.host = var("host");
  c.args = std::move(vars.args);
  // Failures() therefore counts the errors of the current command alone.
  failures = 0;
  handles = 0;
  RunDepotCommand(this, std::move(c));
  if (Live()) rpc.Invoke(VXTag::p_release);
}

// Lengths are passed on, so values may hold zero bytes, and a flag such as {"commit", ""} goes out
// as a variable with an empty value.
void DepotSession::Call(const char *func, const DepotVars &vars) {
  for (const auto &v : vars)
    rpc.SetVar(StrRef(v.first.data(), static_cast<int>(v.first.size())),
               StrRef(v.second.data(), static_cast<int>(v.second.size())));
  rpc.Invoke(func);
}

// The names are set before dispatching and cleared afterwards, so Received matches replies only
// during the wait. On "" the content of `out` means nothing; callers look at the name first.
std::string DepotSession::Await(const std::vector<std::string> &names, TestdVars *out) {
  waitingFor = names;
  got.clear();
  while (got.empty() && Live()) rpc.DispatchOne();
  waitingFor.clear();
  if (out) *out = std::move(reply);
  return got;
}

// False means that no reply came. A reply without `var` counts as success with an empty value.
bool DepotSession::Ask(const char *func, const DepotVars &vars, const char *replyFunc, const char *var,
                       std::string *value) {
  Call(func, vars);
  TestdVars r;
  if (Await({replyFunc}, &r).empty()) return false;
  const std::string *found = r.Find(var);
  *value = found ? *found : std::string();
  return true;
}

void DepotSession::Info(const std::string &line, char level) {
  Call(VXTag::c_OutputInfo, {{"data", line}, {"level", std::string(1, level)}});
}

// Unlike Fail this leaves the failure count alone; the "warning" variable is what sets the message
// apart for the client.
void DepotSession::Warn(const std::string &line) {
  Call(VXTag::c_OutputError, {{"data", line + "\n"}, {"warning", ""}});
}

void DepotSession::Fail(const std::string &line) {
  ++failures;
  Call(VXTag::c_OutputError, {{"data", line + "\n"}});
}

void DepotSession::Stat(const DepotVars &vars) { Call(VXTag::c_FstatInfo, vars); }

// Nothing is opened on the client here, so the handle is empty. Stream closes the descriptor.
bool DepotSession::Output(const std::string &from, bool binary, const std::string &digest) {
  int fd = OpenContent(from);
  return fd >= 0 && Stream(binary ? VXTag::c_OutputBinary : VXTag::c_OutputText, "", fd, digest);
}

bool DepotSession::Prompt(const std::string &text, bool noecho, bool digest, std::string *answer) {
  DepotVars v = {{"data", text}, {"confirm", "dm-Prompt"}};
  if (noecho) v.emplace_back("noecho", "");
  if (digest) v.emplace_back("digest", "");
  return Ask(VXTag::c_Prompt, v, "dm-Prompt", "data", answer);
}

bool DepotSession::InputData(std::string *data) {
  return Ask("client-InputData", {{"confirm", "dm-Input"}}, "dm-Input", "data", data);
}

// The response comes back under the same name, "token", as the challenge went out.
bool DepotSession::Crypto(const std::string &token, std::string *response) {
  return Ask("client-Crypto", {{"token", token}, {"confirm", "dm-Crypto"}}, "dm-Crypto", "token", response);
}

// No confirmation is asked for, so the call does not wait and reports nothing.
void DepotSession::SetPassword(const std::string &value) { Call("client-SetPassword", {{"data", value}}); }

// The client answers "client-Ack" for a handle with its "decline" when
// anything failed on that handle, so one round trip tells whether a
// series of file operations worked.
bool DepotSession::Acked(const std::string &handle) {
  DepotVars v = {{"confirm", "dm-Ack"}, {"decline", "dm-Nack"}};
  if (!handle.empty()) v.emplace_back("handle", handle);
  Call("client-Ack", v);
  // A lost connection gives "" and so counts as not acknowledged.
  return Await({"dm-Ack", "dm-Nack"}) == "dm-Ack";
}

// Clears sendFailure, so each send starts afresh. O_NOFOLLOW makes the open fail when the last
// part of the path is a symbolic link.
int DepotSession::OpenContent(const std::string &from) {
  sendFailure.clear();
  int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) sendFailure = std::string("open: ") + from + ": " + std::strerror(errno);
  return fd;
}

// The content goes out whole or the command hears that it did not: a read
// error, or bytes other than those the depot recorded, end in a failure.
bool DepotSession::Stream(const char *func, const std::string &handle, int fd, const std::string &digest) {
  std::string piece(kPiece, '\0');
  MD5 md5;
  for (;;) {
    // A file of 70000 bytes goes out as 32768, 32768 and 4464.
    ssize_t n = read(fd, &piece[0], kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) sendFailure = std::string("read: ") + std::strerror(errno);
    if (n <= 0 || !Live()) break;
    // The digest is taken while sending, so a mismatch shows only after the bytes are gone; this
    // is why SendFile decides on "commit" afterwards.
    md5.Update(reinterpret_cast<const unsigned char *>(piece.data()), static_cast<int>(n));
    rpc.SetVar("handle", StrRef(handle.c_str()));
    rpc.SetVar(VXTag::v_data, StrRef(piece.data(), static_cast<int>(n)));
    rpc.Invoke(func);
  }
  close(fd);
  StrBuf sum;
  md5.Final(sum);
  // An empty `digest` skips the comparison, and a read error is not overwritten by the mismatch it
  // would cause.
  if (sendFailure.empty() && !digest.empty() && Text(sum) != digest)
    sendFailure = "the content read does not match the depot's record of it";
  // A lost connection returns false with sendFailure empty, so an empty SendFailure() alone does
  // not prove success.
  return sendFailure.empty() && Live();
}

bool DepotSession::PutFile(const std::string &path, const std::string &typeCode, bool writable,
                           long long time, const std::string &from, const std::string &digest,
                           bool noclobber) {
  std::string h = SendFile(path, typeCode, writable, time, from, digest, noclobber);
  // The round trip is made even when the content fell short, so its answer is not left behind for
  // a later wait.
  return !h.empty() && Acked(h) && sendFailure.empty();
}

std::string DepotSession::PutFileAhead(const std::string &path, const std::string &typeCode, bool writable,
                                       long long time, const std::string &from, const std::string &digest,
                                       bool noclobber) {
  std::string h = SendFile(path, typeCode, writable, time, from, digest, noclobber);
  if (h.empty() || !sendFailure.empty()) return std::string();
  // These reply names differ from Acked's, so an answer for a file in flight cannot be taken for
  // that of another operation.
  Call("client-Ack", {{"confirm", "dm-Put"}, {"decline", "dm-PutFailed"}, {"handle", h}});
  return h;
}

// Answers may come in any order. Each is erased when read, so ask once for each handle, and never
// for "": no answer would come and the loop would run until the session ends.
bool DepotSession::Acknowledged(const std::string &handle) {
  while (!acks.count(handle) && Live()) rpc.DispatchOne();
  auto it = acks.find(handle);
  bool ok = it != acks.end() && it->second;
  if (it != acks.end()) acks.erase(it);
  return ok;
}

std::string DepotSession::SendFile(const std::string &path, const std::string &typeCode, bool writable,
                                   long long time, const std::string &from, const std::string &digest,
                                   bool noclobber) {
  // Opened before anything is sent, so content that cannot be opened leaves the client untouched.
  int fd = OpenContent(from);
  if (fd < 0) return std::string();
  std::string h = "f" + std::to_string(++handles);
  DepotVars v = {{"path", path}, {"handle", h}, {"type", typeCode}, {"time", std::to_string(time)}};
  if (writable) v.emplace_back("perms", "rw");
  if (noclobber) v.emplace_back("noclobber", "");
  Call(VXTag::c_OpenFile, v);
  bool whole = Stream(VXTag::c_WriteFile, h, fd, digest);
  // Without "commit" the client throws away what it received.
  DepotVars close = {{"handle", h}};
  if (whole) close.emplace_back("commit", "");
  Call(VXTag::c_CloseFile, close);
  // The handle is returned even when the content fell short; callers must look at sendFailure as
  // well.
  return h;
}

bool DepotSession::GetFile(const std::string &path, const std::string &typeCode, const std::string &to) {
  collectFd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (collectFd < 0) return false;
  // Set before the request, so that Received recognises the first piece, and cleared before the
  // descriptor is closed, so that no later message is written to it.
  collectFunc = "dm-ReadPiece";
  collectFailed = false;
  Call("client-SendFile", {{"path", path},
                           {"handle", "in"},
                           {"type", typeCode},
                           {"open", "dm-ReadOpen"},
                           {"write", collectFunc},
                           {"confirm", "dm-ReadDone"},
                           {"decline", "dm-ReadFailed"}});
  bool ok = Await({"dm-ReadDone", "dm-ReadFailed"}) == "dm-ReadDone";
  collectFunc.clear();
  // Some write errors show only at close, so that counts as a failure too.
  if (close(collectFd) != 0) ok = false;
  collectFd = -1;
  return ok && !collectFailed;
}

bool DepotSession::CheckFile(const std::string &path, const std::string &typeCode, const std::string &digest,
                             std::string *status) {
  DepotVars v = {{"path", path}, {"type", typeCode}, {"confirm", "dm-Checked"}};
  if (!digest.empty()) v.emplace_back("digest", digest);
  return Ask("client-CheckFile", v, "dm-Checked", "status", status);
}

bool DepotSession::NewFileType(const std::string &path, std::string *type) {
  // A refused file gets no answer at all: the acknowledgement behind it
  // comes first then.
  Call("client-CheckFile", {{"path", path}, {"confirm", "dm-Typed"}});
  // An accepted file brings "dm-Typed" and then "dm-Ack", a refused one "dm-Ack" alone.
  Call("client-Ack", {{"confirm", "dm-Ack"}});
  TestdVars r;
  if (Await({"dm-Typed", "dm-Ack"}, &r) != "dm-Typed") return false;
  const std::string *t = r.Find("type");
  *type = t ? *t : std::string("text");
  // The acknowledgement that follows must be taken here; otherwise the next Acked would read it as
  // its own answer.
  return !Await({"dm-Ack"}).empty();
}

bool DepotSession::DeleteFile(const std::string &path, bool noclobber) {
  std::string h = "x" + std::to_string(++handles);
  DepotVars v = {{"path", path}, {"rmdir", ""}, {"handle", h}};
  if (noclobber) v.emplace_back("noclobber", "");
  Call(VXTag::c_DeleteFile, v);
  return Acked(h);
}

bool DepotSession::Chmod(const std::string &path, const std::string &typeCode, bool writable) {
  Call("client-ChmodFile", {{"path", path}, {"type", typeCode}, {"perms", writable ? "rw" : "ro"}});
  return Acked("");
}

bool DepotSession::ScanDir(const std::string &dir, std::vector<std::string> *dirs,
                           std::vector<std::string> *files) {
  Call("client-ScanDir", {{"dir", dir}, {"confirm", "dm-Scanned"}});
  TestdVars r;
  if (Await({"dm-Scanned"}, &r).empty()) return false;
  // With "/ws/src" asked for, the returned "dir" of that value is skipped for its slash, while
  // "dir" = "lib" is kept. Results are added to what the lists already hold.
  for (const auto &v : r.named) {
    // Entries are bare names; the request's own "dir" comes back too.
    if (v.second.find('/') != std::string::npos) continue;
    if (v.first == "dir") dirs->push_back(v.second);
    if (v.first == "file") files->push_back(v.second);
  }
  return true;
}

bool DepotSession::Diff(const std::string &path, const std::string &typeCode, const std::string &from,
                        const std::string &digest, const std::string &flags) {
  int fd = OpenContent(from);
  if (fd < 0) return false;
  std::string h = "d" + std::to_string(++handles);
  DepotVars v = {{"path", path}, {"handle", h}, {"type", typeCode}};
  if (!flags.empty()) v.emplace_back("diffFlags", flags);
  Call(VXTag::c_OpenDiff, v);
  bool whole = Stream(VXTag::c_WriteDiff, h, fd, digest);
  Call(VXTag::c_CloseDiff, {{"handle", h}});
  // Acked comes first, so that its reply is consumed even when the content fell short.
  return Acked(h) && whole;
}

// The pieces go out from the files, a bounded piece at a time. Should a
// file fail to read, the merge is never closed (so the client writes
// nothing) and the connection ends.
bool DepotSession::Merge(const std::string &path, const std::string &typeCode, bool threeWay,
                         const std::vector<MergePiece> &pieces, const std::string files[3],
                         const std::string &autoMode, const DepotVars &names, std::string *how) {
  int fds[3];
  // A failed open leaves -1, which shows as a failed pread once a piece needs that file.
  for (int i = 0; i < 3; ++i) fds[i] = open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
  std::string h = "m" + std::to_string(++handles);
  DepotVars v = {{"path", path}, {"handle", h}, {"type", typeCode}};
  v.insert(v.end(), names.begin(), names.end());
  Call(threeWay ? "client-OpenMerge3" : "client-OpenMerge2", v);
  std::string part(kPiece, '\0');
  bool whole = true;
  for (const MergePiece &p : pieces) {
    std::string bits = std::to_string(p.bits);
    // The test at == p.from lets an empty piece out once, with its bits and no data. A piece from
    // 0 to 70000 goes out as 32768, 32768 and 4464 bytes, each with the same bits.
    for (long long at = p.from; whole && (at < p.to || at == p.from); at += static_cast<long long>(kPiece)) {
      size_t want = static_cast<size_t>(std::min<long long>(p.to - at, static_cast<long long>(kPiece)));
      // Fewer bytes than wanted means that the file is shorter than the piece claims, and counts
      // as a failure.
      whole = want == 0 || pread(fds[p.file], &part[0], want, at) == static_cast<ssize_t>(want);
      rpc.SetVar("handle", StrRef(h.c_str()));
      rpc.SetVar(VXTag::v_data, StrRef(part.data(), static_cast<int>(whole ? want : 0)));
      rpc.SetVar("bits", StrRef(bits.c_str()));
      if (whole) rpc.Invoke("client-WriteMerge");
      if (want == 0) break;
    }
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  if (!whole) {
    Fail(path + " - the texts to merge could not be read: resolve again.");
    finished = true;
    return false;
  }
  DepotVars close = {{"handle", h}, {"mergeConfirm", "dm-Merged"}, {"mergeDecline", "dm-NotMerged"}};
  if (!autoMode.empty()) close.emplace_back("mergeAuto", autoMode);
  Call("client-CloseMerge", close);
  TestdVars r;
  // Three outcomes: merged sets `how`, declined leaves it empty and still returns true, and a lost
  // connection returns false.
  std::string answer = Await({"dm-Merged", "dm-NotMerged"}, &r);
  how->clear();
  if (answer == "dm-Merged") {
    const std::string *m = r.Find("mergeHow");
    *how = m ? *m : std::string("merged");
  }
  return !answer.empty();
}
