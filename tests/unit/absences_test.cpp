// RevisaAusencias: the absence days shrink Denom_1, Denom_2 and Denom_4 in
// proportion to their day bases, behind the switch and the payroll-type check.
#include "denominators/absences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

// Runs RevisaAusencias on an in-memory host and checks the denominators, day bases, counters,
// trace lines and host calls it leaves behind. Each denominator becomes its value times (day base
// - absent days) / day base, so 12 over 360 days with 30 days absent gives 11. The review switch
// is tested first, then the payroll type, and only then are the absences counted. Fixture supplies
// an employee who passes both checks, and each test changes what it needs before the call.
int32_t day(int32_t y, int32_t m, int32_t d) { return dayNumberOf(y, m, d); }

// Records the arguments of every absence count.
class RecordingHost : public testing::MemoryHost {
 public:
  // Holds copies of the texts, because the string views passed to O_REVAPE need not outlive the
  // call.
  struct Call {
    std::string group;
    int32_t from;
    int32_t to;
    std::string kind;
    uint8_t traceSwitch;
  };
  std::vector<Call> calls;

  double O_REVAPE(std::string_view group, int32_t fromDay, int32_t toDay,
                  std::string_view absenceKind, uint8_t traceSwitch) override {
    calls.push_back({std::string(group), fromDay, toDay, std::string(absenceKind), traceSwitch});
    // After recording, the base host still does the counting, so the result depends on the
    // absences a test has stored.
    return MemoryHost::O_REVAPE(group, fromDay, toDay, absenceKind, traceSwitch);
  }
};

// The period, 1 September 2011 to 31 August 2012.
int32_t periodStart() { return day(2011, 9, 1); }
int32_t periodEnd() { return day(2012, 8, 31); }

struct Fixture {
  RecordingHost host;
  // Members are initialised in the order they are declared, so host has to stand before p, which
  // is made from it.
  Procedure p = host.makeProcedure();

  Fixture() {
    host.EMP.TIPO_NOM = "01";
    host.payrollTypes = {"01", "02"};
    Settings& set = p.S.set;
    set.RetSemPm1Ps3 = "A";
    set.RteAgrup_Cpt_Au = "AUS ";
    p.S.LOC.F_FIN = periodEnd();
    p.W.F_I = periodStart();
  }

  // Gives the three denominators the same value and day base, so one expected figure serves for
  // all of them.
  void denominators(double value, int32_t dayBase) {
    p.W.Denom_1 = p.W.Denom_2 = p.W.Denom_4 = value;
    p.S.DIASDEN1 = p.S.DIASDEN2 = p.S.DIASDEN4 = dayBase;
  }

  // The date lies inside the period, and the kind defaults to M, the one a blank RetTipAu turns
  // into.
  void absent(double days, const char* kind = "M") {
    host.absences.push_back({"E001", "AUS", kind, day(2012, 4, 10), days});
  }
};

struct ReductionCase {
  const char* name;
  const char* reviewSwitch;  // RetSemPm1Ps3
  double denominator;
  int32_t dayBase;
  double absenceDays;
  double expected;
  // Differs from dayBase where a base of zero or less is replaced by 360; with the review off the
  // base stays as it was.
  int32_t dayBaseAfter;
  double wDiaAusAfter;
};

// The result is not limited at zero: 400 days absent from a base of 360 leave -40, and 12 * -40 /
// 360 is about -1.33. With no absences the denominators keep their value, though a day base of 0
// still becomes 360.
TEST(RevisaAusencias, ReducesTheDenominatorsByTheShareOfAbsentDays) {
  // clang-format off
  const ReductionCase cases[] = {
      {"whole period, 30 days", "A", 12, 360, 30, 11, 360, 30},
      {"hired inside, 10 days", "A", 5.5, 165, 10, 5.5 * 155 / 165, 165, 10},
      {"lower-case a", "a", 12, 360, 30, 11, 360, 30},
      {"half a day", "A", 12, 360, 0.5, 12 * 359.5 / 360, 360, 0.5},
      {"no absences", "A", 12, 360, 0, 12, 360, 0},
      {"calendar year base", "A", 12, 365, 73, 12 * 292.0 / 365, 365, 73},
      {"day base 0 taken as 360", "A", 12, 0, 30, 11, 360, 30},
      {"negative day base taken as 360", "A", 12, -5, 30, 11, 360, 30},
      {"day base 0, no absences", "A", 12, 0, 0, 12, 360, 0},
      {"absences beyond the day base", "A", 12, 360, 400, 12 * -40.0 / 360, 360, 400},
      {"review off", "N", 12, 360, 30, 12, 360, -1},
      {"review blank", " ", 12, 0, 30, 12, 0, -1},
  };
  // clang-format on
  for (const ReductionCase& c : cases) {
    Fixture f;
    f.p.S.set.RetSemPm1Ps3 = c.reviewSwitch;
    // A value no count here produces, so the cases with the review off show that wDiaAus is left
    // untouched.
    f.p.W.wDiaAus = -1;  // the previous employee's count
    f.p.W.DiaAus = 4;
    f.denominators(c.denominator, c.dayBase);
    // For zero days no absence is stored at all, so the count finds nothing.
    if (c.absenceDays != 0) f.absent(c.absenceDays);
    RevisaAusencias(f.p);
    const WorkingRecord& W = f.p.W;
    EXPECT_DOUBLE_EQ(W.Denom_1, c.expected)
        << c.name << ": " << c.denominator << " over " << c.dayBase << " with " << c.absenceDays
        << " days absent";
    EXPECT_DOUBLE_EQ(W.Denom_2, c.expected) << c.name;
    EXPECT_DOUBLE_EQ(W.Denom_4, c.expected) << c.name;
    EXPECT_EQ(f.p.S.DIASDEN1, c.dayBaseAfter) << c.name;
    EXPECT_EQ(f.p.S.DIASDEN2, c.dayBaseAfter) << c.name;
    EXPECT_EQ(f.p.S.DIASDEN4, c.dayBaseAfter) << c.name;
    EXPECT_EQ(W.wDiaAus, c.wDiaAusAfter) << c.name;
    EXPECT_EQ(W.DiaAus, 0) << c.name << ": the counter is cleared on every entry";
    EXPECT_TRUE(f.host.rawLog.empty()) << c.name << ": trace is off";
  }
}

// The same 18 days are taken from each base: 12 becomes 11.4, 6 becomes 5.4, and 3, whose base of
// 0 is taken as 360, becomes 2.85.
TEST(RevisaAusencias, EachDenominatorUsesItsOwnDayBase) {
  Fixture f;
  f.p.W.Denom_1 = 12;
  f.p.W.Denom_2 = 6;
  f.p.W.Denom_4 = 3;
  f.p.S.DIASDEN1 = 360;
  f.p.S.DIASDEN2 = 180;
  f.p.S.DIASDEN4 = 0;
  f.absent(18);
  RevisaAusencias(f.p);
  EXPECT_DOUBLE_EQ(f.p.W.Denom_1, 12 * 342.0 / 360);
  EXPECT_DOUBLE_EQ(f.p.W.Denom_2, 6 * 162.0 / 180);
  EXPECT_DOUBLE_EQ(f.p.W.Denom_4, 3 * 342.0 / 360);
}

TEST(RevisaAusencias, AbsenceCountArgumentsAndTheBlankTypeRule) {
  struct Case {
    const char* name;
    const char* kind;  // RetTipAu
    // F_I is a real number, but the count takes whole days: a start with 0.75 added must reach the
    // host as the plain start day.
    double start;      // F_I
    uint8_t traceSwitch;
    const char* kindAfter;
    double expected;
  };
  // clang-format off
  const Case cases[] = {
      {"blank becomes M", "    ", periodStart() + 0.0, 0, "M   ", 11},
      {"own kind", "V   ", periodStart() + 0.0, 0, "V   ", 12 * 350.0 / 360},
      {"start truncated", "M   ", periodStart() + 0.75, 3, "M   ", 11},
  };
  // clang-format on
  for (const Case& c : cases) {
    Fixture f;
    f.p.S.set.RetTipAu = c.kind;
    f.p.S.traceSwitch = c.traceSwitch;
    f.p.W.F_I = c.start;
    f.denominators(12, 360);
    // Both kinds are stored with different lengths, so the denominator tells which was counted: 30
    // days of M give 11, 10 days of V give about 11.67.
    f.absent(30, "M");
    f.absent(10, "V");
    RevisaAusencias(f.p);
    EXPECT_EQ(f.p.S.set.RetTipAu, c.kindAfter) << c.name;
    // One count serves all the denominators.
    ASSERT_EQ(f.host.calls.size(), 1u) << c.name;
    const RecordingHost::Call& call = f.host.calls[0];
    EXPECT_EQ(call.group, "AUS ") << c.name;
    EXPECT_EQ(call.from, periodStart()) << c.name;
    EXPECT_EQ(call.to, periodEnd()) << c.name;
    EXPECT_EQ(call.kind, c.kindAfter) << c.name;
    EXPECT_EQ(call.traceSwitch, c.traceSwitch) << c.name;
    EXPECT_DOUBLE_EQ(f.p.W.Denom_1, c.expected) << c.name;
  }
}

TEST(RevisaAusencias, MissingPayrollTypeIsLoggedWhateverTheSwitch) {
  for (uint8_t traceSwitch : {0, 1}) {
    Fixture f;
    f.p.S.traceSwitch = traceSwitch;
    // This type is not among the fixture's payroll types, so the read fails and the review stops
    // before the absences are counted.
    f.host.EMP.TIPO_NOM = "99";
    f.p.W.wDiaAus = 7;
    f.denominators(12, 360);
    f.absent(30);
    RevisaAusencias(f.p);
    std::vector<std::string> expected;
    if (traceSwitch)
      expected.push_back(" RevisaAusencias RetSemPm1Ps3 A RetTipAu      RteAgrup_Cpt_Au AUS ");
    // The employee code is written at its full width of 20, hence the trailing blanks.
    expected.push_back("Empleado sin Nomina Definida E001                ");
    EXPECT_EQ(f.host.rawLog, expected) << "switch " << int(traceSwitch);
    EXPECT_EQ(f.host.payrollTypeReads, 1);
    EXPECT_TRUE(f.host.calls.empty()) << "no absence count";
    EXPECT_EQ(f.p.W.Denom_1, 12);
    EXPECT_EQ(f.p.W.Denom_2, 12);
    EXPECT_EQ(f.p.W.Denom_4, 12);
    EXPECT_EQ(f.p.W.wDiaAus, 7) << "the previous count stays";
    EXPECT_EQ(f.p.S.set.RetTipAu, "    ") << "the blank rule is not reached";
    EXPECT_EQ(f.host.TNM.TNMLLAVE, "99") << "the failed read leaves the code in the buffer";
  }
}

// Consecutive employees: the payroll-type file is read only when the buffer
// does not carry the employee's type, also after a failed read.
TEST(RevisaAusencias, PayrollTypeIsReadOnlyWhenTheTypeChanges) {
  struct Step {
    const char* employee;
    const char* type;
    int readsAfter;
    bool reviewed;
  };
  // E002 has the type already in the buffer and needs no read. E003 causes a read that fails but
  // leaves "99" behind, so E004 with the same type matches the buffer, is not read again and is
  // reviewed. The last two change type and cause one read each.
  const Step steps[] = {
      {"E001", "01", 1, true}, {"E002", "01", 1, true}, {"E003", "99", 2, false},
      {"E004", "99", 2, true}, {"E005", "02", 3, true}, {"E006", "01", 4, true},
  };
  Fixture f;
  std::size_t missingLines = 0;
  for (const Step& s : steps) {
    f.host.EMP.EMPLEADO = fitText(s.employee, 20);
    f.host.EMP.TIPO_NOM = s.type;
    // The absences pile up over the steps, and a result of 11 shows that each employee is charged
    // only with their own 30 days; 60 would give 10.
    f.host.absences.push_back({s.employee, "AUS", "M", day(2012, 4, 10), 30});
    f.denominators(12, 360);
    // The first review turns the blank into M, which would otherwise carry over to the next
    // employee.
    f.p.S.set.RetTipAu = "    ";  // read again for every employee
    RevisaAusencias(f.p);
    if (!s.reviewed) ++missingLines;
    EXPECT_EQ(f.host.payrollTypeReads, s.readsAfter) << s.employee;
    EXPECT_EQ(f.p.W.Denom_1, s.reviewed ? 11 : 12) << s.employee;
    EXPECT_EQ(f.host.rawLog.size(), missingLines) << s.employee;
  }
  EXPECT_EQ(f.host.rawLog,
            std::vector<std::string>{"Empleado sin Nomina Definida E003                "});
}

TEST(RevisaAusencias, NoPayrollTypeReadWhenTheReviewIsOff) {
  Fixture f;
  f.p.S.set.RetSemPm1Ps3 = "N";
  // A type that would fail if it were looked up; no read and no log line prove that the switch is
  // tested first.
  f.host.EMP.TIPO_NOM = "99";
  RevisaAusencias(f.p);
  EXPECT_EQ(f.host.payrollTypeReads, 0);
  EXPECT_TRUE(f.host.rawLog.empty());
  EXPECT_EQ(f.p.S.set.RetTipAu, "    ");
}

TEST(RevisaAusencias, TraceLines) {
  Fixture f;
  f.p.S.traceSwitch = 1;
  f.p.W.Denom_1 = 12;
  f.p.W.Denom_2 = 9;
  f.p.W.Denom_4 = 6;
  f.p.S.DIASDEN1 = f.p.S.DIASDEN2 = f.p.S.DIASDEN4 = 360;
  // 36 of 360 days is a tenth, so 12, 9 and 6 become 10.8, 8.1 and 5.4 in the lines below.
  f.absent(36);
  RevisaAusencias(f.p);
  // The entry line shows RetTipAu still blank, the count line shows it as M: the blank rule is
  // applied between the two. Every denominator then gets one line before and one after its
  // reduction.
  const std::vector<std::string> expected = {
      " RevisaAusencias RetSemPm1Ps3 A RetTipAu      RteAgrup_Cpt_Au AUS ",
      " wDiaAus$ 36 RetTipAu M    RteAgrup_Cpt_Au AUS  F_I$ 01.09.2011 LOC:F_FIN 31.08.2012",
      " wDiaAus$ 36 Denom_1$ 12 DIASDEN1 360",
      " Nuevo Denom_1$ 10.8",
      " wDiaAus$ 36 Denom_2$ 9 DIASDEN2 360",
      " Nuevo Denom_2$ 8.1",
      " wDiaAus$ 36 Denom_4$ 6 DIASDEN4 360",
      " Nuevo Denom_4$ 5.4",
  };
  EXPECT_EQ(f.host.rawLog, expected);

  // Switch off the review: only the entry line.
  f.host.rawLog.clear();
  f.p.S.set.RetSemPm1Ps3 = " ";
  // Set for this call and kept for the next one, so the count line there shows V as well.
  f.p.S.set.RetTipAu = "V   ";
  RevisaAusencias(f.p);
  EXPECT_EQ(f.host.rawLog,
            std::vector<std::string>{
                " RevisaAusencias RetSemPm1Ps3   RetTipAu V    RteAgrup_Cpt_Au AUS "});

  // No absences: the count line, no reduction lines.
  f.host.rawLog.clear();
  f.host.absences.clear();
  f.p.S.set.RetSemPm1Ps3 = "A";
  RevisaAusencias(f.p);
  const std::vector<std::string> noAbsences = {
      " RevisaAusencias RetSemPm1Ps3 A RetTipAu V    RteAgrup_Cpt_Au AUS ",
      " wDiaAus$ 0 RetTipAu V    RteAgrup_Cpt_Au AUS  F_I$ 01.09.2011 LOC:F_FIN 31.08.2012",
  };
  EXPECT_EQ(f.host.rawLog, noAbsences);
}

}  // namespace
}  // namespace kvpl3
