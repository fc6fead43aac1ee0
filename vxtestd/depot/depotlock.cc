/*
 * Guards a depot root with a non-blocking exclusive flock on a file inside it, whose text tells a
 * refused server who holds the root. Take must succeed before Describe can write that text, and
 * the destructor closes the descriptor they share.
 */
#include "vxtestd/depot/depotlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

DepotServerLock::~DepotServerLock() {
  if (fd >= 0) close(fd);
}

bool DepotServerLock::Take(const std::string &root, std::string *error) {
  path = root + "/server.lock";
  fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = "open: " + path + ": " + std::strerror(errno);
    return false;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      *error = "flock: " + path + ": " + std::strerror(errno);
    } else {
      // Nothing to read means the holder has locked but not yet described itself, reported as
      // "starting".
      char holder[256] = {};
      ssize_t n = pread(fd, holder, sizeof holder - 1, 0);
      std::string who(holder, n > 0 ? static_cast<size_t>(n) : 0);
      while (!who.empty() && who.back() == '\n') who.pop_back();
      *error = root + " is served by another server already (" + (who.empty() ? "starting" : who) +
               "): one server per depot root.";
    }
    close(fd);
    fd = -1;
    return false;
  }
  return true;
}

void DepotServerLock::Describe(const std::string &address) {
  std::string text = "process " + std::to_string(getpid()) + ", listening on " + address + "\n";
  // Emptying the file first keeps the tail of a longer, older text from showing.
  if (fd < 0 || ftruncate(fd, 0) != 0) return;
  // Only a message for a refused start: a short write just says less.
  if (pwrite(fd, text.data(), text.size(), 0) < 0) return;
}
