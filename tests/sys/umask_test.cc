// The creation mask is read once per process and applies to every written
// file. Its own program, so that no file object exists before the mask set
// here is read.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sys/fileio.h"
#include "sysfixture.h"
#include "testenv.h"

namespace {

TEST(FileIOUmask, MaskRemovesBitsFromWrittenFiles) {
  umask(027);
  vxtest::TempDir dir;
  struct {
    FileSysType type;
    FilePerm perm;
    int mode;
  } cases[] = {
      {TypeText, PermReadOnly, 0440},
      {TypeText, PermReadWrite, 0640},
      {TypeText | TypeExec, PermReadOnly, 0550},
      {TypeBinary | TypeExec, PermReadWrite, 0750},
  };
  for (auto &c : cases) {
    std::string p = dir.Sub("f" + std::to_string(c.type) + std::to_string(c.perm));
    auto f = systest::Make(c.type, p);
    f->Perms(c.perm);
    Error e;
    f->Open(OpenWrite, &e);
    f->Close(&e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(systest::ModeOf(p), c.mode) << std::oct << c.mode;
  }
  // Changing the mask later does not change what the library applies.
  umask(0);
  std::string p = dir.Sub("later");
  auto f = systest::Make(TypeText, p);
  Error e;
  f->Open(OpenWrite, &e);
  f->Close(&e);
  EXPECT_EQ(systest::ModeOf(p), 0440);
}

}  // namespace
