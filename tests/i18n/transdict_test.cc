// The translating dictionary over a plain dictionary that stands for the
// UTF-8 side of a server exchange: translation both ways, the cache, and
// the report of values that cannot be translated.

#include "i18n/transdict.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cvttest.h"
#include "i18n/charcvt.h"
#include "support/error.h"
#include "support/msgsupp.h"
#include "support/strdict.h"

using cvttest::Hex;
using cvttest::ToHex;

namespace {

std::string S(const StrPtr *p) { return p ? std::string(p->Text(), p->Length()) : "<absent>"; }

StrRef R(const std::string &s) { return StrRef(s.data(), static_cast<int>(s.size())); }

std::string Text(const Error &e) {
  StrBuf b;
  e.Fmt(b);
  return std::string(b.Text(), b.Length());
}

class TransDictTest : public ::testing::Test {
 protected:
  void Use(int clientSet) {
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, clientSet));
    ASSERT_NE(cvt, nullptr);
    trans = std::make_unique<TransDict>(&wire, cvt.release());
  }
  void SetUp() override { Use(CharSetCvt::CsShiftJis); }

  StrBufDict wire;  // the UTF-8 side
  std::unique_ptr<TransDict> trans;
};

TEST_F(TransDictTest, TranslatesValuesBothWays) {
  struct Case {
    int set;
    const char *client;
    const char *utf8;
  } cases[] = {
      {CharSetCvt::CsShiftJis, "82 A0 B1", "E3 81 82 EF BD B1"},
      {CharSetCvt::CsEucJp, "A4 A2 8E B1", "E3 81 82 EF BD B1"},
      {CharSetCvt::CsIso8859_1, "41 E9", "41 C3 A9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.client);
    wire.Clear();
    Use(c.set);
    trans->SetVar("out", R(Hex(c.client)));
    EXPECT_EQ(ToHex(S(wire.GetVar("out"))), c.utf8);

    wire.SetVar("in", R(Hex(c.utf8)));
    EXPECT_EQ(ToHex(S(trans->GetVar("in"))), c.client);
  }
}

TEST_F(TransDictTest, AsciiPassesThroughUnchanged) {
  const char *values[] = {"plain text", "", "~\\/?*%@#$!"};
  for (const char *v : values) {
    SCOPED_TRACE(v);
    wire.Clear();
    trans->Clear();
    trans->SetVar("set", v);
    EXPECT_EQ(S(wire.GetVar("set")), v);
    EXPECT_EQ(S(trans->GetVar("set")), v);
    wire.SetVar("got", v);
    EXPECT_EQ(S(trans->GetVar("got")), v);
  }
}

TEST_F(TransDictTest, NamesAreNotTranslatedOnTheWayOut) {
  // A client-set name is stored under its own bytes, and read back through
  // the cache under the same bytes.
  std::string name = Hex("82 A0");
  trans->SetVar(R(name), StrRef("v"));
  EXPECT_EQ(S(wire.GetVar(R(name))), "v");
  EXPECT_EQ(S(trans->GetVar(R(name))), "v");
}

TEST_F(TransDictTest, ReadsAreCachedForTheLifeOfTheDictionary) {
  wire.SetVar("a", R(Hex("E3 81 82")));
  wire.SetVar("b", StrRef("second"));
  StrPtr *first = trans->GetVar("a");
  ASSERT_NE(first, nullptr);

  // The cached copy outlives the converter's reused buffer.
  EXPECT_EQ(S(trans->GetVar("b")), "second");
  EXPECT_EQ(ToHex(S(first)), "82 A0");

  // A later change in the wrapped dictionary is not seen through the cache.
  wire.ReplaceVar("a", "changed");
  StrPtr *again = trans->GetVar("a");
  EXPECT_EQ(again, first);
  EXPECT_EQ(ToHex(S(again)), "82 A0");

  // Removing acts on the cache only, so the next read translates afresh.
  trans->RemoveVar("a");
  EXPECT_EQ(S(wire.GetVar("a")), "changed");
  EXPECT_EQ(S(trans->GetVar("a")), "changed");
}

TEST_F(TransDictTest, SetValueIsServedFromTheCache) {
  trans->SetVar("k", R(Hex("82 A0")));
  wire.ReplaceVar("k", "other");
  EXPECT_EQ(ToHex(S(trans->GetVar("k"))), "82 A0");
}

TEST_F(TransDictTest, UntranslatableSetStoresNothingAndIsReported) {
  struct Case {
    const char *value;
    int err;
    const char *hex;
  } cases[] = {
      {"41 F0 7F", CharSetCvt::ErrNoMapping, "41F07F"},  // no mapping to UTF-8
      {"41 82", CharSetCvt::ErrPartialChar, "4182"},     // lead byte cut off
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    trans->SetVar("arg", R(Hex(c.value)));
    EXPECT_EQ(trans->ToCvt()->LastErr(), c.err);
    EXPECT_EQ(wire.GetVar("arg"), nullptr);
    EXPECT_EQ(wire.GetCount(), 0);
    EXPECT_EQ(trans->GetCount(), 0);

    Error e;
    trans->VSetError(StrRef("arg"), &e);
    EXPECT_TRUE(e.CheckId(MsgSupp::NoTransVar));
    EXPECT_EQ(e.GetSeverity(), E_WARN);
    EXPECT_EQ(Text(e), std::string("No Translation for parameter 'arg' value '") + c.hex + "'!");
  }
}

TEST_F(TransDictTest, UntranslatableGetIsAbsentAndIsReported) {
  struct Case {
    const char *utf8;
    int err;
    const char *hex;
  } cases[] = {
      {"EE 9D 98", CharSetCvt::ErrNoMapping, "EE9D98"},            // U+E758: no Shift-JIS code
      {"41 F0 9F 98 80", CharSetCvt::ErrNoMapping, "41F09F9880"},  // U+1F600
      {"41 E3 81", CharSetCvt::ErrPartialChar, "41E381"},          // cut-off UTF-8
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.utf8);
    wire.Clear();
    wire.SetVar("v", R(Hex(c.utf8)));
    Error e;
    EXPECT_EQ(trans->GetVar("v", &e), nullptr);
    EXPECT_EQ(trans->FromCvt()->LastErr(), c.err);
    EXPECT_EQ(trans->GetCount(), 0);
    EXPECT_EQ(Text(e), std::string("No Translation for parameter 'v' value '") + c.hex + "'!");
  }
}

TEST_F(TransDictTest, MissingVariableAfterAFailureIsReportedAsMissing) {
  wire.SetVar("bad", R(Hex("EE 9D 98")));
  EXPECT_EQ(trans->GetVar("bad"), nullptr);

  // The failure belongs to the last get only.
  Error e;
  EXPECT_EQ(trans->GetVar("missing", &e), nullptr);
  EXPECT_TRUE(e.CheckId(MsgSupp::NoParm));
  EXPECT_EQ(Text(e), "Required parameter 'missing' not set!");
}

TEST_F(TransDictTest, EnumeratesTheWrappedDictionaryTranslated) {
  wire.SetVar("a", R(Hex("E3 81 82")));
  wire.SetVar("b", StrRef("plain"));
  StrRef name, value;
  ASSERT_EQ(trans->GetVar(0, name, value), 1);
  EXPECT_EQ(S(&name), "a");
  EXPECT_EQ(ToHex(S(&value)), "82 A0");
  ASSERT_EQ(trans->GetVar(1, name, value), 1);
  EXPECT_EQ(S(&name), "b");
  EXPECT_EQ(S(&value), "plain");
  EXPECT_EQ(trans->GetVar(2, name, value), 0);
  // What was enumerated is now cached.
  EXPECT_EQ(trans->GetCount(), 2);
}

TEST_F(TransDictTest, ConvertersGoBothWays) {
  EXPECT_EQ(trans->FromCvt()->FastCvt("\xE3\x81\x82", 3, nullptr), std::string("\x82\xA0"));
  EXPECT_EQ(trans->ToCvt()->FastCvt("\x82\xA0", 2, nullptr), std::string("\xE3\x81\x82"));
}

}  // namespace
