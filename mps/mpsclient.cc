// Imported services: connecting and calling.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "mps/mpserror.h"
#include "mps/mpsnames.h"
#include "mps/mpsstate.h"
#include "mps/mpswire.h"

namespace mps {

namespace {

bool WriteAll(int fd, const std::string &bytes, std::string *err) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *err = Format("cannot send the call: %s", strerror(errno));
      return false;
    }
    done += size_t(n);
  }
  return true;
}

bool ReadAll(int fd, std::string *bytes, size_t n, std::string *err) {
  size_t start = bytes->size();
  bytes->resize(start + n);
  size_t done = 0;
  while (done < n) {
    ssize_t got = read(fd, &(*bytes)[start + done], n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *err = Format("cannot read the answer: %s", strerror(errno));
      return false;
    }
    if (got == 0) {
      *err = "the server closed the connection";
      return false;
    }
    done += size_t(got);
  }
  return true;
}

// Sends a call and waits for the answer; false (with err) when the
// connection failed, leaving it unusable.
bool Exchange(mpsHandle *h, const char *procedure, const mpsObj *args, Message *answer, std::string *err) {
  std::string frame;
  // An encoding failure gives true with err filled; mpsCall therefore tests err.empty() as well
  // before it looks at the answer.
  if (!EncodeCall(procedure, args, &frame, err)) {
    *err = "call not sent: " + *err;
    return true;  // nothing was sent: the connection is still good
  }
  size_t length = 0;
  std::string in;
  // The order matters: the 4 length bytes must be in before FrameReady can tell how much to read
  // next. They stay at the front of the buffer, so the payload starts at offset 4.
  bool ok = WriteAll(h->fd, frame, err) && ReadAll(h->fd, &in, 4, err) && FrameReady(in, &length, err) >= 0 &&
            ReadAll(h->fd, &in, length, err) &&
            DecodeMessage(reinterpret_cast<const unsigned char *>(in.data()) + 4, length, answer, err);
  if (ok && answer->kind == MessageKind::kCall) {
    mpsFree(answer->value);
    answer->value = nullptr;
    *err = "the server sent a call instead of an answer";
    ok = false;
  }
  // After a failure part of an answer may still be on its way, and the next call would take it for
  // its own. Setting fd to -1 makes later calls fail early in mpsCall.
  if (!ok) {
    close(h->fd);
    h->fd = -1;
  }
  return ok;
}

}  // namespace

// mpsCall, where the standard containers may throw.
int Call(mpsHandle *imported, const char *procedure, const mpsObj *args, mpsObj **result, char **errorText);

}  // namespace mps

using mps::ReportError;

extern "C" {

mpsHandle *mpsImport(const char *service, const char *instance, const char *version, const char *host,
                     const void *reserved) {
  return mps::OrFailed(static_cast<mpsHandle *>(nullptr), "import", [&]() -> mpsHandle * {
    std::string path, err;
    if (!mps::ServicePath(service, instance, version, host, &path, &err)) {
      ReportError("%s", err.c_str());
      return nullptr;
    }
    mps::State &st = mps::TheState();
    // Room first, so that nothing held is lost to a failure after it.
    st.handles.reserve(st.handles.size() + 1);
    std::string name = std::string(service) + " " + version;
    int fd = mps::ConnectTo(path);
    if (fd < 0) {
      if (errno != ENOENT && errno != ECONNREFUSED) {
        ReportError("cannot reach the server of %s version %s: %s", service, version, strerror(errno));
      }
      return nullptr;
    }
    mpsHandle *h = new (std::nothrow) mpsHandle;
    if (!h) {
      close(fd);
      ReportError("import of %s: out of memory", name.c_str());
      return nullptr;
    }
    h->serial = st.nextSerial++;
    h->fd = fd;
    h->name.swap(name);
    st.handles.push_back(h);
    return h;
  });
}

int mpsCall(mpsHandle *imported, const char *procedure, const mpsObj *args, mpsObj **result,
            char **errorText) {
  if (result) *result = nullptr;
  if (errorText) *errorText = nullptr;
  try {
    return mps::Call(imported, procedure, args, result, errorText);
  } catch (const std::bad_alloc &) {
    // Where the exchange stopped is unknown, so the connection cannot go on.
    if (imported && !imported->exported && imported->fd >= 0) {
      close(imported->fd);
      imported->fd = -1;
    }
    if (errorText) *errorText = strdup("out of memory");
    return MPS_CALL_FAILED;
  }
}

}  // extern "C"

namespace mps {

int Call(mpsHandle *imported, const char *procedure, const mpsObj *args, mpsObj **result, char **errorText) {
  std::string err;
  Message answer;
  int status = MPS_CALL_FAILED;
  if (!imported || imported->exported || !procedure) {
    err = "mpsCall needs an imported handle and a procedure name";
  } else if (imported->fd < 0) {
    err = "the connection to " + imported->name + " is closed";
  } else if (Exchange(imported, procedure, args, &answer, &err) && err.empty()) {
    if (answer.kind == MessageKind::kAnswer) {
      status = MPS_CALL_ANSWER;
      if (result) {
        *result = answer.value;
      } else {
        mpsFree(answer.value);
      }
    } else {
      status = MPS_CALL_ERROR;
      err = answer.text;
    }
  }
  if (status != MPS_CALL_ANSWER && errorText) *errorText = CopyOut(err);
  return status;
}

}  // namespace mps
