/*
 * Holds a sample of the VXTag constants against literal wire names, so a changed text fails here.
 * The literals are written out and not derived from the constants, because both ends of a
 * connection must agree on them.
 */
#include "rpc/vxtag.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TagCase {
  const char *member;
  const char *text;
  const char *want;
};

// The first and last name of each family, and the names the engine uses.
TEST(VXTag, TextsAreTheWireNames) {
  const TagCase cases[] = {
      {"c_Ack", VXTag::c_Ack, "client-Ack"},
      {"c_OpenFile", VXTag::c_OpenFile, "client-OpenFile"},
      {"c_WriteMerge", VXTag::c_WriteMerge, "client-WriteMerge"},
      {"p_compress1", VXTag::p_compress1, "compress1"},
      {"p_release2", VXTag::p_release2, "release2"},
      {"v_actionOwner", VXTag::v_actionOwner, "actionOwner"},
      {"v_func", VXTag::v_func, "func"},
      {"v_himark", VXTag::v_himark, "himark"},
      {"v_fseq", VXTag::v_fseq, "fseq"},
      {"v_rseq", VXTag::v_rseq, "rseq"},
      {"v_workRec", VXTag::v_workRec, "workRec"},
      {"u_add", VXTag::u_add, "add"},
      {"u_diff2", VXTag::u_diff2, "diff2"},
      {"u_where", VXTag::u_where, "where"},
  };
  // The std::string makes this a comparison of characters; two plain pointers would be compared by
  // address. EXPECT lets the remaining rows run after a mismatch, with the member named for each.
  for (const TagCase &c : cases) EXPECT_EQ(std::string(c.text), c.want) << c.member;
}

}  // namespace
