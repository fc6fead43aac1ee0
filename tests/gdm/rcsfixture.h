// Test fixtures for the DM logic: workspaces with a "CRCSROOT" marker whose
// archives are made with the real RCS tools, and a reader of what rlog says
// of an archive, used as the oracle for version histories.
#ifndef VX_TESTS_GDM_RCSFIXTURE_H
#define VX_TESTS_GDM_RCSFIXTURE_H

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testenv.h"

namespace gdmtest {

// True in a build with AddressSanitizer, whose shadow memory reserves far
// more address space than any limit a test could set on it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The address-space limit the tests of huge archives run the host under,
// and archives beyond it: an edit script of twice the limit (answered from
// the read buffer) and a log of more than half of it (refused, where
// collecting it used to ask for more than the limit and end the process).
constexpr long long kAddressLimit = 1ll << 30;
constexpr long long kHugeText = 2 * kAddressLimit;
constexpr long long kHugeLog = 600ll << 20;

// Runs body in a forked child and gives its result (an exit status), 128 +
// the signal that ended it, or -1 when it was still running after seconds
// (it is then killed): for code that used to hang or crash the process.
int InChildWithin(int seconds, const std::function<int()> &body);

// Until destroyed, a thread writes the file's present content back into it
// and cuts it to 100 bytes, over and over: someone truncating an archive
// while it is read.
class FileCutter {
 public:
  explicit FileCutter(const std::string &path);
  ~FileCutter();
  FileCutter(const FileCutter &) = delete;
  FileCutter &operator=(const FileCutter &) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Writes an archive of the one revision 1.1 whose log is logHole NUL bytes
// (the text "a log\n" when 0) and whose edit script is textHole NUL bytes.
// The NUL bytes are left as holes in the file, so that an archive of many
// gigabytes costs no disk. False when it could not be written.
bool WriteHoleArchive(const std::string &path, long long logHole, long long textHole);

// Runs argv in cwd; a nonzero status fails the current test.
void MustRun(const std::vector<std::string> &argv, const std::string &cwd);

// <tmp>/work holds the work files and a marker naming <tmp>/archive.
class Workspace {
 public:
  Workspace();
  const std::string &work() const { return work_; }
  const std::string &archive() const { return archive_; }
  // The archive file of the work file at rel.
  std::string ArchiveOf(const std::string &rel) const { return archive_ + "/" + rel + ",v"; }
  // Checks in content as a new revision of rel at date ("YYYY-MM-DD
  // hh:mm:ss") with log: derived from revision from (the default when
  // empty), numbered rev when given (as "ci -r" takes it).
  void CheckIn(const std::string &rel, const std::string &content, const std::string &log,
               const std::string &date, const std::string &from = "", const std::string &rev = "");
  // Makes the work file itself (empty) so the tree has something to show.
  void Touch(const std::string &rel) const;

 private:
  vxtest::TempDir dir_;
  std::string work_;
  std::string archive_;
};

struct RlogRevision {
  std::string date;  // "YYYY/MM/DD hh:mm:ss"
  std::string author;
  std::string state;
  std::string locker;  // empty when not locked
  std::string log;     // with its final newline, as stored
};

// Revision number to what rlog prints of it.
std::map<std::string, RlogRevision> Rlog(const std::string &archive);

}  // namespace gdmtest

#endif
