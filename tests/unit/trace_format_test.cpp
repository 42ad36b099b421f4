// The notation of log lines: each kind of value as it appears in a line,
// and when the trace writer builds and stores a line.
#include "trace/trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

// Numbers are written with up to fifteen significant digits and no exponent, and a byte is written
// as a number, never as a character. A fractional day number loses its fraction: 81512.75 is the
// day 81512, 29.02.2024. Picture fields keep their leading blanks.
TEST(TraceFormat, EachValueKind) {
  PictureField base(pic::n15);
  base.set(1440000.0);
  // This picture is blank when zero, so setting 0 must leave fourteen blanks in the line and not a
  // "0.00".
  PictureField blankBase(pic::n_14_2b);
  blankBase.set(0.0);
  PictureField denominator(pic::n7_2);
  denominator.set(5.25);
  // Padded to twenty characters to show that a plain string keeps its trailing blanks in a line;
  // they go only when the value is wrapped in Clip.
  const std::string fixed20 = fitText("E001", 20);
  struct Case {
    std::string name;
    std::string got;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {"double", logText(" Denom_1 ", 6.0), " Denom_1 6"},
      {"double fraction", logText("x=", 31.0 / 30.0), "x=1.03333333333333"},
      {"double small", logText(0.1), "0.1"},
      {"double negative", logText(-50000.0), "-50000"},
      {"double zero", logText(-0.0), "0"},
      {"double huge", logText(1e20), "100000000000000000000"},
      {"float", logText(0.5f), "0.5"},
      {"long", logText(int32_t{-77070}), "-77070"},
      {"short", logText(int16_t{4464}), "4464"},
      {"byte", logText(uint8_t{7}), "7"},
      {"byte 255", logText(uint8_t{255}), "255"},
      {"char", logText('S'), "S"},
      {"literal", logText(" RetSemBas "), " RetSemBas "},
      {"string with blanks", logText("[", fixed20, "]"), "[E001                ]"},
      {"string_view", logText(std::string_view("AÑO")), "AÑO"},
      {"date", logText(Date6(int32_t{77070})), "01.01.2012"},
      {"date from REAL", logText(Date6(81512.75)), "29.02.2024"},
      {"no date", logText(Date6(int32_t{0})), "          "},
      {"picture n15", logText(base), "      1,440,000"},
      {"picture n-14.2b zero", logText(blankBase), std::string(14, ' ')},
      {"picture n7.2", logText(denominator), "   5.25"},
      {"clipped text", logText("[", Clip("E001   "), "]"), "[E001]"},
      {"clipped keeps leading blanks", logText("[", Clip("  A B  "), "]"), "[  A B]"},
      {"clipped blanks", logText("[", Clip("    "), "]"), "[]"},
      {"fitted short text", logText("[", Fit("PS", 4), "]"), "[PS  ]"},
      {"fitted long text", logText("[", Fit("AÑOSX", 3), "]"), "[AÑO]"},
      {"fitted empty", logText("[", Fit("", 1), "]"), "[ ]"},
      {"pictured amount", logText(Pictured(1440000.0, pic::n12)), "   1,440,000"},
      {"pictured negative", logText(Pictured(-2500.0, pic::n12)), "      -2,500"},
      {"line", logText(" LOC:F_INI ", Date6(int32_t{77070}), " LOC:F_FIN ", Date6(int32_t{77251}),
                       " N ", int32_t{3}, " V ", 2.5),
       " LOC:F_INI 01.01.2012 LOC:F_FIN 30.06.2012 N 3 V 2.5"},
      {"empty", logText(), ""},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

// Any switch value other than 0 counts as on, so 200 gives the same lines as 1. The two logAlways
// calls store their line whatever the switch says.
TEST(TraceWriter, LinesFollowTheSwitch) {
  struct Case {
    uint8_t traceSwitch;
    std::vector<std::string> expected;
  };
  // clang-format off
  const Case cases[] = {
      {0, {"always", "always direct"}},
      {1, {"trace 1", "direct 1", "", "always", "always direct"}},
      {200, {"trace 1", "direct 1", "", "always", "always direct"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    testing::MemoryHost host;
    Procedure p = host.makeProcedure();
    p.S.traceSwitch = c.traceSwitch;
    trace(p, "trace ", int32_t{1});
    traceDirect(p, "direct ", 1.0);
    // One empty line is expected in the log for this call, although the argument is 5.
    traceBlankLine(p, 5);
    logAlways(p, "always");
    logAlwaysDirect(p, "always ", "direct");
    EXPECT_EQ(host.log, c.expected) << "switch " << int(c.traceSwitch);
  }
}

// Each stored line is compared with logText of the same parts, so the writer and the text builder
// cannot drift apart. The calls differ in length and kind of value, and their order in the log is
// checked too.
TEST(TraceWriter, StoredLineIsTheTextOfItsParts) {
  // Lines are written into the log record one after the other: a shorter
  // line after a longer one leaves nothing of it behind.
  PictureField rate(pic::n7_2);
  // The field rounds when it is set: it holds "  -3.46", and that is what the line shows.
  rate.set(-3.456);
  // The trailing blanks matter twice: Clip removes them in the first line, and the direct line
  // keeps them, giving "E000123   200".
  const std::string code = "E000123   ";
  testing::MemoryHost host;
  Procedure p = host.makeProcedure();
  p.S.traceSwitch = 1;
  std::vector<std::string> expected;
  trace(p, " ACTUALIZANDO EMP ", Clip(code), " RPT:RFTE_ACT ", rate, " Base ", 1234567.891,
        " dias ", int16_t{-360}, " desde ", Date6(int32_t{77070}), " ", Fit("AÑOS", 2), " ",
        Pictured(-2500.5, pic::n10_2));
  expected.push_back(logText(" ACTUALIZANDO EMP ", Clip(code), " RPT:RFTE_ACT ", rate, " Base ",
                             1234567.891, " dias ", int16_t{-360}, " desde ", Date6(int32_t{77070}),
                             " ", Fit("AÑOS", 2), " ", Pictured(-2500.5, pic::n10_2)));
  trace(p, "x=", 0.1);
  expected.push_back("x=0.1");
  traceDirect(p, code, uint8_t{200});
  expected.push_back(code + "200");
  // 1600 characters go in and 1500 are stored. The one-character line that follows shows that
  // nothing of this long one remains.
  logAlways(p, std::string(1600, 'z'));
  expected.push_back(std::string(1500, 'z'));
  logAlwaysDirect(p, 'S');
  expected.push_back("S");
  // The first expected line was itself built with logText, so it is also held against a literal;
  // otherwise an error common to both would go unnoticed.
  EXPECT_EQ(expected[0],
            " ACTUALIZANDO EMP E000123 RPT:RFTE_ACT   -3.46 Base 1234567.891 dias -360 desde "
            "01.01.2012 AÑ  -2,500.50");
  EXPECT_EQ(host.log, expected);
}

// The limit counts characters, not bytes: 1499 letters and one Ñ make 1500 characters but 1501
// bytes, and the Ñ must be kept whole. In the last case the cut falls inside the run of blanks,
// and the 500 blanks before it stay.
TEST(TraceWriter, LineIsCutAt1500Characters) {
  struct Case {
    std::string line;
    std::string stored;
  };
  const std::string a1500(1500, 'a');
  // clang-format off
  const Case cases[] = {
      {a1500, a1500},
      {a1500 + "b", a1500},
      {std::string(1499, 'a') + "ÑÑ", std::string(1499, 'a') + "Ñ"},
      {std::string(1000, 'a') + std::string(600, ' ') + "x",
       std::string(1000, 'a') + std::string(500, ' ')},
  };
  // clang-format on
  for (const Case& c : cases) {
    testing::MemoryHost host;
    Procedure p = host.makeProcedure();
    logAlways(p, c.line);
    // Looks at the record the procedure holds, not at the host's log, because the cut has to be
    // done by the time the line is in that record.
    EXPECT_EQ(p.logRecord, c.stored) << "line of " << charCount(c.line) << " characters";
  }
}

// The process name decides what a failed append does. The web process is recognised in any mix of
// upper and lower case and with trailing blanks, and it shows no dialog; another process gets a
// dialog that stops with the file error.
TEST(TraceWriter, FailedAppend) {
  struct Case {
    std::string process;
    std::vector<std::string> dialogs;
  };
  // clang-format off
  const Case cases[] = {
      {"vExO.ExE  ", {}},
      {"kvpl3", {"stop: Error de archivo RRU disco lleno"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    testing::MemoryHost host;
    host.SYF.PROCESO_WEB = c.process;
    host.failLogAppends = true;
    Procedure p = host.makeProcedure();
    logAlways(p, "line");
    EXPECT_EQ(host.dialogs, c.dialogs) << "process \"" << c.process << "\"";
    // In the web process the message replaces the lost line.
    if (c.dialogs.empty()) {
      // Checked for the web process alone, where the record is the one place in which the error
      // can be seen.
      EXPECT_EQ(p.logRecord, "Error de archivo RRU disco lleno");
    }
    // A failed direct append adds no dialog in either process: the list still holds just what the
    // earlier logAlways left there.
    logAlwaysDirect(p, "ignored");
    EXPECT_EQ(host.dialogs, c.dialogs) << "direct append, process \"" << c.process << "\"";
  }
}

}  // namespace
}  // namespace kvpl3
