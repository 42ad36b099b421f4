// Policy settings: the arguments of each VARCPTGEN call, the concept code in
// characters 6 to 9 of GLO:TAB_C, and the conversion of the returned texts.
#include "run/core/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

// Checks how policy settings are asked for, kept and converted. Reads go through a Procedure to
// the host's VARCPTGEN, and two derived hosts override that call: one records its arguments, the
// other counts calls and lets a value depend on the concept. The tests then follow a setting from
// the concept code placed in TAB_C, through the arguments sent, to the text, whole, short, amount
// and decimal readers. A text is kept in the Procedure, so the number of host calls is part of
// what is checked.
struct SettingCall {
  std::string key, kind1, kind2, conceptCode;
  std::optional<uint8_t> flag;
};

// The in-memory host that also records the arguments of every setting read.
class RecordingHost : public testing::MemoryHost {
 public:
  std::vector<SettingCall> calls;

  // The arguments are copied into strings because a string_view may not outlive the call. The
  // request then goes on to the in-memory host, so recording does not change the value returned.
  std::string VARCPTGEN(std::string_view key, std::string_view kind1, std::string_view kind2,
                        std::string_view conceptCode, std::optional<uint8_t> flag) override {
    calls.push_back(
        {std::string(key), std::string(kind1), std::string(kind2), std::string(conceptCode), flag});
    return MemoryHost::VARCPTGEN(key, kind1, kind2, conceptCode, flag);
  }
};

// "-" marks a call without a flag, so that a failure message tells it apart from a flag of 0.
std::string flagText(std::optional<uint8_t> flag) {
  return flag ? std::to_string(*flag) : std::string("-");
}

TEST(Settings, EachKeyIsReadWithItsKindsConceptAndFlag) {
  RecordingHost host;
  host.CPT.Concepto = "RF01";
  host.GLO.TAB_C = "ABCDEXYZWQRSTUVWXYZ0";  // characters 6 to 9: "XYZW"
  Procedure p = host.makeProcedure();

  // Says which concept code a key must be sent with: Code is CPT.Concepto, here "RF01", and TabC
  // is characters 6 to 9 of TAB_C, here "XYZW". The two texts differ so that a mix-up shows.
  enum class Concept { Code, TabC };
  // The single kind is expected in both kind arguments. Concept and flag are separate choices:
  // RetSalTopeBas goes with the plain concept and flag 0, while RetNSalTopeBas goes with the TAB_C
  // concept and flag 0.
  struct Case {
    std::string key;
    std::string kind;
    Concept conceptArg;
    std::optional<uint8_t> flag;
  };
  const std::optional<uint8_t> none;
  // clang-format off
  const Case cases[] = {
      {"RetDebug", "No", Concept::Code, none},
      {"RetDebugEmp", "No", Concept::Code, none},
      {"RetSemBas", "AG", Concept::Code, none},
      {"RetSemPen", "AG", Concept::Code, none},
      {"RetSemPm1Ps1", "No", Concept::Code, none},
      {"RetSemDenB", "No", Concept::Code, none},
      {"RetDen1Prop", "No", Concept::Code, none},
      {"RetAgTik", "No", Concept::Code, none},
      {"RetSemDenD", "No", Concept::Code, none},
      {"RetSinActEMP", "No", Concept::Code, none},
      {"PRf:NPAG", "No", Concept::Code, none},
      {"RteAgrup_Cpt_Au", "AG", Concept::Code, none},
      {"RetFechaCorte", "No", Concept::Code, none},
      {"RteBaseMes", "No", Concept::Code, none},
      {"RetVlrUVT", "No", Concept::Code, none},
      {"Prf:TipCld", "No", Concept::Code, none},
      {"TopDed", "No", Concept::Code, none},
      {"PRF:Vrb_Dep", "No", Concept::TabC, 0},
      {"RetTopeExn", "No", Concept::Code, none},
      {"RetSalTopeBas", "No", Concept::Code, 0},
      {"RetNSalTopeBas", "No", Concept::TabC, 0},
      {"RetTopTik", "No", Concept::Code, none},
      {"RetSalTopeTik", "No", Concept::Code, 0},
      {"RetNSalTopeTik", "No", Concept::TabC, 0},
      {"TopDepend", "No", Concept::TabC, 0},
      {"PorcDep", "No", Concept::TabC, 0},
      {"Ret:DenDep", "No", Concept::TabC, 0},
      {"RetTopViv", "No", Concept::Code, none},
      {"TopSalud", "No", Concept::TabC, 0},
      {"Prf:FechafinN", "No", Concept::Code, none},
      // Keys are matched exactly: another letter case is an ordinary key.
      {"retsembas", "No", Concept::Code, none},
      {"topsalud", "No", Concept::Code, none},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Starts the count again for each key. The cases share one Procedure, which keeps what it has
    // read, so a key listed twice would make no second call and fail the size check.
    host.calls.clear();
    readSetting(p, c.key);
    ASSERT_EQ(host.calls.size(), 1u) << "key " << c.key;
    const SettingCall& got = host.calls.front();
    std::string expectedConcept = c.conceptArg == Concept::TabC ? "XYZW" : "RF01";
    // All five arguments are compared in one expectation, so that a failure prints the whole call
    // beside the expected one.
    EXPECT_TRUE(got.key == c.key && got.kind1 == c.kind && got.kind2 == c.kind &&
                got.conceptCode == expectedConcept && got.flag == c.flag)
        << "key " << c.key << ": got (" << got.key << ", " << got.kind1 << ", " << got.kind2
        << ", \"" << got.conceptCode << "\", " << flagText(got.flag) << "), expected (" << c.key
        << ", " << c.kind << ", " << c.kind << ", \"" << expectedConcept << "\", "
        << flagText(c.flag) << ")";
  }
}

TEST(Settings, ConceptCodeGoesIntoCharactersSixToNineOfTabC) {
  // The concept always fills four places: "RF" is followed by two blanks, "RF0123" is cut to
  // "RF01", and an empty code blanks all four. A short TAB_C is filled up to character 5 first, so
  // "AB" ends at nine characters and is not stretched to twenty. Positions count characters and
  // not bytes, which the rows with Ñ check.
  struct Case {
    std::string tabC;
    std::string conceptCode;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {std::string(20, ' '), "RF", "     RF             "},
      {std::string(20, ' '), "RF01", "     RF01           "},
      {"ABCDEFGHIJKLMNOPQRST", "RF", "ABCDERF  JKLMNOPQRST"},
      {"ABCDEFGHIJKLMNOPQRST", "RF0123", "ABCDERF01JKLMNOPQRST"},
      {"ABCDEFGHIJKLMNOPQRST", "", "ABCDE    JKLMNOPQRST"},
      {"AB", "RF01", "AB   RF01"},
      {"", "X", "     X   "},
      {"ÑÑÑÑÑÑÑÑÑÑÑ", "AÑ", "ÑÑÑÑÑAÑ  ÑÑ"},
  };
  // clang-format on
  for (const Case& c : cases) {
    testing::MemoryHost host;
    host.GLO.TAB_C = c.tabC;
    host.CPT.Concepto = c.conceptCode;
    Procedure p = host.makeProcedure();
    copyConceptIntoTabC(p);
    EXPECT_EQ(host.GLO.TAB_C, c.expected)
        << "TAB_C \"" << c.tabC << "\" concept \"" << c.conceptCode << "\"";
    // Reading back must give the code cut to four characters and filled with blanks, whatever the
    // length of TAB_C was.
    EXPECT_EQ(tabCConcept(p), cutChars(fitText(cutChars(c.conceptCode, 4), 4), 4))
        << "TAB_C \"" << c.tabC << "\" concept \"" << c.conceptCode << "\"";
  }
}

TEST(Settings, TabCConceptOfAShortTabCIsBlankFilled) {
  struct Case {
    std::string tabC;
    std::string expected;
  };
  // "ABCDEF" has just its sixth character to give, so three blanks follow it. A TAB_C that ends
  // before character 6 gives four blanks, not an empty text.
  const Case cases[] = {
      {"", "    "}, {"ABCDEF", "F   "}, {"ABCDEFGHIJ", "FGHI"}, {"ABCDEÑ", "Ñ   "}};
  for (const Case& c : cases) {
    testing::MemoryHost host;
    host.GLO.TAB_C = c.tabC;
    Procedure p = host.makeProcedure();
    EXPECT_EQ(tabCConcept(p), c.expected) << "TAB_C \"" << c.tabC << "\"";
  }
}

TEST(Settings, ReturnedTextsAreConverted) {
  // Whole numbers drop the decimals toward zero, so -7.9 gives -7. Values too large wrap around:
  // 4294967297 is 2^32 + 1 and gives 1, and 70000 - 65536 = 4464 as a short. Words and "1,5" give
  // 0, since a comma is not a decimal point. Blanks around a number do not matter to the numeric
  // readers but stay in the text, as " 12." shows.
  struct Case {
    std::string stored;  // missing when empty
    std::string text4;   // readTextSetting(width 4)
    std::string upTo4;   // readTerminatedSetting(4)
    int32_t whole;
    int16_t shortValue;
    double amount;
    std::string decimal;  // readDecimalSetting, plain text
  };
  // clang-format off
  const Case cases[] = {
      {"", "    ", "", 0, 0, 0.0, "0"},
      {"S", "S   ", "S", 0, 0, 0.0, "0"},
      {"UVT", "UVT ", "UVT", 0, 0, 0.0, "0"},
      {"PEÑASCO", "PEÑA", "PEÑA", 0, 0, 0.0, "0"},
      {" 12.5 ", " 12.", " 12.", 12, 12, 12.5, "12.5"},
      {"-7.9", "-7.9", "-7.9", -7, -7, -7.9, "-7.9"},
      {"4294967297", "4294", "4294", 1, 1, 4294967297.0, "4294967297"},
      {"70000", "7000", "7000", 70000, 4464, 70000.0, "70000"},
      {"37.5", "37.5", "37.5", 37, 37, 37.5, "37.5"},
      {"1,5", "1,5 ", "1,5", 0, 0, 0.0, "0"},
      // An ISO date is handed over as its day number.
      {"2012-01-01", "7707", "7707", 77070, 11534, 77070.0, "77070"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("stored \"" + c.stored + "\"");
    testing::MemoryHost host;
    // An empty text is not stored at all, so the first case checks a missing setting: blanks or an
    // empty text, and zero for the numbers.
    if (!c.stored.empty()) host.settings["K"] = c.stored;
    Procedure p = host.makeProcedure();
    EXPECT_EQ(readTextSetting(p, "K", 4), c.text4);
    // Cut to the same width as the reader above but not filled: "S" stays "S", where
    // readTextSetting gives "S" and three blanks.
    EXPECT_EQ(readTerminatedSetting(p, "K", 4), c.upTo4);
    EXPECT_EQ(readWholeSetting(p, "K"), c.whole);
    EXPECT_EQ(readShortSetting(p, "K"), c.shortValue);
    EXPECT_EQ(readAmountSetting(p, "K"), c.amount);
    EXPECT_EQ(readDecimalSetting(p, "K").toPlainText(), c.decimal);
  }
}

// A host whose values depend on the concept argument as well: the text
// stored under "key@concept" when there is one, else under the key.
class ConceptHost : public testing::MemoryHost {
 public:
  int reads = 0;
  std::string VARCPTGEN(std::string_view key, std::string_view kind1, std::string_view kind2,
                        std::string_view conceptCode, std::optional<uint8_t> flag) override {
    // Counted before the lookup, so a request is counted whether its value comes from the
    // concept's own entry, from the plain key or from neither.
    ++reads;
    auto own = settings.find(std::string(key) + "@" + std::string(conceptCode));
    if (own != settings.end()) return own->second;
    return MemoryHost::VARCPTGEN(key, kind1, kind2, conceptCode, flag);
  }
};

// Texts a setting may hold: numbers of every form, blanks, words, dates.
std::vector<std::string> settingTexts() {
  std::vector<std::string> texts = {"",     " ",     "S",          "N",          "UVT",
                                    "12.5", "-7.9",  " 12.5 ",     "4294967297", "70000",
                                    "1,5",  ".5",    "-.25",       "+3",         "PEÑASCO",
                                    "0",    "00012", "2012-01-01", "abc123",     "99999999999"};
  // The fixed start value gives the same texts on every run, so a failure can be repeated. The
  // multiplication is meant to overflow, which wraps for unsigned types.
  uint64_t state = 12345;
  for (int i = 0; i < 300; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves a value below 2^31, so it is not negative and the result lies between
    // -1000000 and 999999.
    int64_t whole = static_cast<int64_t>(state >> 33) % 2000000 - 1000000;
    int cents = static_cast<int>((state >> 13) % 1000);
    // Every third text has no decimals. The others are not filled with zeros, so 5 gives ".5" and
    // 50 gives ".50", and the texts have one to three decimals.
    texts.push_back(std::to_string(whole) + (i % 3 == 0 ? "" : "." + std::to_string(cents)));
  }
  return texts;
}

// Every conversion of a setting, read again in the same call, is the plain
// conversion of the host's text; the host is asked once per key.
TEST(Settings, KeptSettingsConvertAsTheirTexts) {
  ConceptHost host;
  host.CPT.Concepto = "RF01";
  const std::vector<std::string> texts = settingTexts();
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Each text gets its own key, because a key read once keeps its text in the Procedure.
    keys.push_back("Clave" + std::to_string(i));
    if (!texts[i].empty()) host.settings[keys.back()] = texts[i];
  }
  Procedure p = host.makeProcedure();
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string& key = keys[i];
      // The host hands the date over as its day number, so the conversions are compared with
      // "77070" and not with the stored text.
      std::string text = texts[i] == "2012-01-01" ? "77070" : texts[i];
      SCOPED_TRACE("key " + key + " text \"" + text + "\" round " + std::to_string(round));
      EXPECT_EQ(readSetting(p, key), text);
      EXPECT_EQ(readTextSetting(p, key, 4), fitText(text, 4));
      // A second width for the same key shows that the full text is kept, not the four characters
      // cut for the first reader.
      EXPECT_EQ(readTextSetting(p, key, 7), fitText(text, 7));
      EXPECT_EQ(readTerminatedSetting(p, key, 3), cutChars(text, 3));
      EXPECT_EQ(readWholeSetting(p, key), wholeFromText(text));
      EXPECT_EQ(readShortSetting(p, key), shortFromText(text));
      EXPECT_EQ(readAmountSetting(p, key), amountFromText(text));
      EXPECT_EQ(readDecimalSetting(p, key), decimalFromText(text));
    }
  }
  // 320 texts are read by eight readers in three rounds, 7,680 reads in all, with 320 host calls.
  // The empty text is among them, so a missing setting is remembered too and not asked for again.
  EXPECT_EQ(host.reads, static_cast<int>(texts.size()));
}

// Another concept argument is another setting: the host is asked again and
// every conversion follows the new text.
TEST(Settings, AnotherConceptIsReadAgain) {
  // TopDed depends on CPT.Concepto and TopSalud on characters 6 to 9 of TAB_C, so a change in one
  // of them makes just one of the two keys be read again.
  ConceptHost host;
  host.settings["TopDed"] = "10";
  host.settings["TopDed@RF02"] = "25.5";
  host.settings["TopSalud"] = "3";
  host.settings["TopSalud@QQQQ"] = "-4";
  host.CPT.Concepto = "RF01";
  host.GLO.TAB_C = "ABCDEXYZWQ";
  Procedure p = host.makeProcedure();

  struct Step {
    const char* conceptCode;
    const char* tabC;
    int32_t topDed;
    double topDedAmount;
    int16_t topSalud;
    int reads;  // host reads so far
  };
  // The first step reads both keys and the second neither. RF02 rereads TopDed, and QQQQ rereads
  // TopSalud. Going back to RF01 in step five costs another call, although it was read before: a
  // key keeps the text of its latest concept, not one text for each.
  const Step steps[] = {
      {"RF01", "ABCDEXYZWQ", 10, 10, 3, 2},   {"RF01", "ABCDEXYZWQ", 10, 10, 3, 2},
      {"RF02", "ABCDEXYZWQ", 25, 25.5, 3, 3}, {"RF02", "ABCDEQQQQQ", 25, 25.5, -4, 4},
      {"RF01", "ABCDEQQQQQ", 10, 10, -4, 5},  {"RF01", "ABCDEXYZWQ", 10, 10, 3, 6},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("concept ") + step.conceptCode + " TAB_C " + step.tabC);
    host.CPT.Concepto = step.conceptCode;
    host.GLO.TAB_C = step.tabC;
    EXPECT_EQ(readWholeSetting(p, "TopDed"), step.topDed);
    EXPECT_EQ(readAmountSetting(p, "TopDed"), step.topDedAmount);
    // The expected text is worked out from the amount: 25.5 fills all four places here, and the
    // three-character reader below cuts it to "25.".
    EXPECT_EQ(readTextSetting(p, "TopDed", 4), fitText(step.topDedAmount == 10 ? "10" : "25.5", 4));
    EXPECT_EQ(readTerminatedSetting(p, "TopDed", 3), step.topDedAmount == 10 ? "10" : "25.");
    EXPECT_EQ(readSetting(p, "TopSalud"), std::to_string(step.topSalud));
    EXPECT_EQ(readShortSetting(p, "TopSalud"), step.topSalud);
    EXPECT_EQ(readDecimalSetting(p, "TopSalud").toDouble(), step.topSalud);
    // Checked after all the readers have run, so it also shows that several conversions of one key
    // share a single host call.
    EXPECT_EQ(host.reads, step.reads);
  }
}

}  // namespace
}  // namespace kvpl3
