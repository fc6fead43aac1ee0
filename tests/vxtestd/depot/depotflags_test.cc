// One flag parser for every depot command: switches, values, groups,
// "--", and the flag that is named when the arguments do not fit.

#include "vxtestd/depot/depotflags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Each test gives Parse a string of the letters it accepts, where a colon after a letter means it
// takes a value, and a vector that goes in as arguments and comes out holding only the operands.
// Has and Value then read the flags, while a failed parse names the misfit in the last argument.
TEST(DepotFlags, SplitsFlagsValuesAndOperands) {
  struct Case {
    Args args;
    const char *shown;  // the flags as "letter=value," then "| operands"
  } cases[] = {
      {{}, "|"},
      {{"a", "b"}, "| a b"},
      {{"-q", "a"}, "q=,| a"},
      {{"a", "-q"}, "q=,| a"},
      {{"-m", "5", "a"}, "m=5,| a"},
      {{"-m5"}, "m=5,|"},
      {{"-qm", "7"}, "q=,m=7,|"},
      {{"-qm7"}, "q=,m=7,|"},
      {{"-m", "-q"}, "m=-q,|"},
      {{"--", "-q", "-m"}, "| -q -m"},
      {{"-", "-q"}, "q=,| -"},
      {{"-s", "pending", "-u", "ann", "x", "y"}, "s=pending,u=ann,| x y"},
  };
  for (const Case &c : cases) {
    DepotFlags f;
    std::string bad;
    Args operands = c.args;
    ASSERT_TRUE(f.Parse("qm:s:u:", &operands, &bad)) << bad;
    std::string shown;
    // Letters are probed in this fixed order, so expected strings follow it whatever the argument
    // order.
    for (char letter : std::string("qmsu"))
      if (f.Has(letter)) shown += std::string(1, letter) + "=" + f.Value(letter) + ",";
    shown += "|";
    for (const std::string &o : operands) shown += " " + o;
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(DepotFlags, NamesTheFlagThatDoesNotFit) {
  struct Case {
    Args args;
    const char *bad;
  } cases[] = {
      {{"-x"}, "-x"},       {{"a", "-qx"}, "-x"}, {{"-m"}, "-m"},
      {{"a", "-qm"}, "-m"}, {{"-:"}, "-:"},       {{"--q"}, "--"},
  };
  for (const Case &c : cases) {
    DepotFlags f;
    std::string bad;
    Args args = c.args;
    // The colon in "qm:" is no flag itself, so "-:" fails; "--q" is refused as "--", since only a
    // bare "--" ends the flags.
    EXPECT_FALSE(f.Parse("qm:", &args, &bad)) << c.bad;
    EXPECT_EQ(bad, c.bad);
  }
}

TEST(DepotFlags, TheLastValueOfARepeatedFlagCounts) {
  DepotFlags f;
  std::string bad;
  Args args = {"-m", "1", "-m", "2"};
  ASSERT_TRUE(f.Parse("m:", &args, &bad));
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(f.Value('m'), "2");
  // A given switch also has an empty value, so only Has tells it from an absent one.
  EXPECT_EQ(f.Value('q'), "");
  EXPECT_FALSE(f.Has('q'));
}

}  // namespace
