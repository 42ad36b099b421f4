/*
 * Derives every trait of an employee from hashes of the employee's number, keeping no random
 * state. The fixed tables go to the sink first; then each number from 1 upwards becomes an
 * Employee, which Batch expands into rows of four tables, flushed when the batch is full and once
 * at the end. Each group of draws has its own salt, so changing one leaves the others alone. The
 * batch size only decides how the rows are cut into sink calls.
 */
#include "bench/payroll_generator.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <variant>

#include "platform/store/demo_payroll.h"

namespace kvpl3::bench {

namespace {

using store::TableRows;
using store::Value;

constexpr double kMinimumWage = 1423500;
constexpr double kYearlyRaise = 1.052;  // salaries of 2026 over those of 2025

constexpr std::array<const char*, 16> kSurnames = {
    "Arango Beltrán",  "Cárdenas Ruiz",  "Duarte Mejía",     "Echeverri Patiño",
    "Franco Salcedo",  "Galvis Ocampo",  "Henao Villamizar", "Isaza Quintero",
    "Jaramillo Toro",  "Lozano Becerra", "Montoya Rincón",   "Naranjo Castaño",
    "Orozco Valencia", "Pineda Guzmán",  "Quiroga Londoño",  "Restrepo Amaya"};

constexpr std::array<const char*, 16> kGivenNames = {
    "Ana María",        "Carlos Andrés", "Luisa Fernanda", "Jorge Iván",
    "Diana Marcela",    "Andrés Felipe", "Paula Andrea",   "Juan Camilo",
    "Sandra Milena",    "Óscar Darío",   "Natalia",        "Mauricio",
    "Claudia Patricia", "Hernán",        "Liliana",        "Sebastián"};

constexpr std::array<double, 12> kSalaryScale = {1423500, 1800000, 2300000,  2950000,
                                                 3600000, 4200000, 5100000,  6300000,
                                                 7800000, 9500000, 12000000, 15500000};

constexpr double kIntegralSalary = 24000000;

struct Month {
  int year;
  int month;
};

// addMonth salts its hash with the month number alone, so each calendar month may appear only
// once: a second December would repeat the draws of the first.
constexpr std::array<Month, 12> kMonths = {{{2025, 12},
                                            {2026, 1},
                                            {2026, 2},
                                            {2026, 3},
                                            {2026, 4},
                                            {2026, 5},
                                            {2026, 6},
                                            {2026, 7},
                                            {2026, 8},
                                            {2026, 9},
                                            {2026, 10},
                                            {2026, 11}}};

// A well-mixed whole number of the employee and a salt, the same on every
// machine.
uint64_t mix(uint64_t number, uint64_t salt) {
  // Unsigned arithmetic wraps by definition, so overflow gives the same bits on any platform. The
  // steps spread low-bit changes over the whole word, which lets callers read several traits at
  // different shifts.
  uint64_t z = number * 0x9E3779B97F4A7C15ull + salt * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int daysInMonth(int year, int month) {
  constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

std::string iso(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

double pesos(double amount) { return std::round(amount); }

struct Employee {
  int number = 0;
  std::string code;
  int hiredYear = 0, hiredMonth = 0, hiredDay = 0;
  bool fortnightly = true;
  bool integral = false;
  bool retired = false;
  bool leftOut = false;
  std::string procedure;
  double salary = 0;
};

Employee makeEmployee(int i) {
  Employee e;
  e.number = i;
  char code[16];
  std::snprintf(code, sizeof code, "E%06d", i);
  e.code = code;
  uint64_t h = mix(static_cast<uint64_t>(i), 1);
  e.integral = h % 50 == 0;
  e.salary = e.integral ? kIntegralSalary : kSalaryScale[(h >> 8) % kSalaryScale.size()];
  e.fortnightly = (h >> 16) % 3 != 0;
  e.procedure = (h >> 20) % 6 == 0 ? "1" : "2";
  e.retired = (h >> 24) % 200 == 0;
  e.leftOut = (h >> 32) % 150 == 0;
  // Most were hired long ago; one in twenty inside the period.
  if ((h >> 40) % 20 == 0) {
    const Month& m = kMonths[(h >> 44) % 12];
    e.hiredYear = m.year, e.hiredMonth = m.month, e.hiredDay = static_cast<int>((h >> 48) % 28) + 1;
  } else {
    // The years run from 2000 to 2024, before the first generated month, so these employees have
    // full months throughout.
    e.hiredYear = 2000 + static_cast<int>((h >> 44) % 25);
    e.hiredMonth = static_cast<int>((h >> 48) % 12) + 1;
    e.hiredDay = static_cast<int>((h >> 52) % 28) + 1;
  }
  return e;
}

// Counts on a 30-day month whatever the calendar says, with the hiring day included: hired on the
// 10th gives 30 - 10 + 1 = 21 days, and a month before the hiring gives 0.
int workedDays(const Employee& e, const Month& m) {
  if (e.hiredYear > m.year || (e.hiredYear == m.year && e.hiredMonth > m.month)) return 0;
  if (e.hiredYear == m.year && e.hiredMonth == m.month) return 30 - std::min(e.hiredDay, 30) + 1;
  return 30;
}

// Collects rows until they are flushed. Cells match columns by position alone, so a column added
// to a list needs a cell at the same place in each push_back for that table.
class Batch {
 public:
  TableRows emp{"EMP",
                {"EMPLEADO", "APELLIDOS", "NOMBRES", "F_ANTIGUEDAD", "TIPO_NOM", "COD_NOM",
                 "REL_LABORAL", "PROCEDIMTO", "PORC_RFTE", "FACT_PREST", "ESTADO", "IND_P_LIQ"},
                {}};
  TableRows payments{"PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"}, {}};
  TableRows absences{"AUSENCIAS", {"EMPLEADO", "CONCEPTO", "TIPO", "FECHA", "DIAS"}, {}};
  TableRows workerVariables{"VARTRAB", {"EMPLEADO", "NUMERO", "VALOR"}, {}};

  void add(const Employee& e) {
    uint64_t h = mix(static_cast<uint64_t>(e.number), 2);
    double previous = e.salary >= 5000000 ? static_cast<double>(h % 9) * 0.75 + 1.5 : 0.0;
    emp.rows.push_back(
        {e.code, std::string(kSurnames[h % 16]), std::string(kGivenNames[(h >> 4) % 16]),
         iso(e.hiredYear, e.hiredMonth, e.hiredDay), std::string(e.fortnightly ? "Q1" : "M1"),
         std::string("NOM01"), std::string(e.integral ? "SI" : ((h >> 8) % 4 == 0 ? "FI" : "IN")),
         e.procedure, previous, e.integral ? 30.0 : 0.0, std::string(e.retired ? "R" : " "),
         std::string(e.leftOut ? "0" : "1")});
    for (const Month& m : kMonths) addMonth(e, m);
    addWorkerVariables(e);
  }

  void clear() {
    emp.rows.clear();
    payments.rows.clear();
    absences.rows.clear();
    workerVariables.rows.clear();
  }

 private:
  // Drops zero amounts, so callers can pass overtime or commissions that were not drawn without
  // testing them first.
  void pay(const Employee& e, const char* conceptCode, const std::string& date, double amount) {
    if (amount <= 0) return;
    payments.rows.push_back({e.code, std::string(conceptCode), date, pesos(amount)});
  }

  void addMonth(const Employee& e, const Month& m) {
    int days = workedDays(e, m);
    if (days == 0) return;
    uint64_t h = mix(static_cast<uint64_t>(e.number), 100 + static_cast<uint64_t>(m.month));
    int leave = (h % 12 == 0) ? static_cast<int>((h >> 4) % 4) + 1 : 0;
    // Someone hired on the 28th has 3 days, so a drawn leave of 4 is cut to 3 and no salary row is
    // written. Without the cut the base below could turn negative.
    leave = std::min(leave, days);
    // Salaries are held at their 2026 level, so December 2025 divides the raise out and rounds to
    // whole thousands: 1423500 / 1.052 is about 1353137, which becomes 1353000.
    double monthly = m.year == 2025 ? pesos(e.salary / kYearlyRaise / 1000) * 1000 : e.salary;
    double salary = monthly * (days - leave) / 30;
    std::string lastDay = iso(m.year, m.month, daysInMonth(m.year, m.month));
    const char* salaryConcept = e.integral ? "SI01" : "SB01";
    // Sixteen days means hired by the 15th; later hires get a single payment at the month's end.
    if (e.fortnightly && days >= 16) {
      pay(e, salaryConcept, iso(m.year, m.month, 15), pesos(salary / 2));
      // Subtracting the rounded first half keeps the month's total: 2300000 less one day's leave
      // is 2223333.33, paid as 1111667 and 1111666. Rounding both halves on their own would pay
      // one peso too many.
      pay(e, salaryConcept, lastDay, salary - pesos(salary / 2));
    } else {
      pay(e, salaryConcept, lastDay, salary);
    }
    double overtime = 0, commissions = 0;
    if (!e.integral && e.salary <= 3600000 && (h >> 8) % 2 == 1)
      overtime = static_cast<double>((h >> 12) % 9) * 45000.0;
    if ((h >> 16) % 5 == 2) commissions = static_cast<double>((h >> 20) % 13 + 3) * 110000.0;
    pay(e, "HE01", lastDay, overtime);
    pay(e, "CM01", lastDay, commissions);
    addBonuses(e, m, monthly);
    if ((h >> 24) % 7 == 3) pay(e, "OI01", lastDay, 180000);
    // Bonuses and OI01 stay out of this base. A full integral salary of 24000000 counts as
    // 16800000.
    double base = (e.integral ? salary * 0.7 : salary) + overtime + commissions;
    pay(e, "AP01", lastDay, base * 0.04);
    pay(e, "AS01", lastDay, base * 0.04);
    // The limit of 5694000 is tested on the month's base, not on the salary: 5100000 with 660000
    // of commissions gives 5760000 and an FS01 of 57600.
    if (base >= 4 * kMinimumWage) pay(e, "FS01", lastDay, base * 0.01);
    // These days were already taken off the salary, whereas the 3 days of IN01 further down leave
    // it unchanged.
    if (leave > 0)
      absences.rows.push_back({e.code, std::string("LN01"), std::string("LNR"),
                               iso(m.year, m.month, 8 + static_cast<int>((h >> 28) % 10)),
                               double(leave)});
    if ((h >> 32) % 40 == 0)
      absences.rows.push_back(
          {e.code, std::string("IN01"), std::string("INC"), iso(m.year, m.month, 20), 3.0});
  }

  // Works from the full monthly salary, so an employee hired in mid-June still gets half a month.
  // addMonth returns before this call for months that precede the hiring.
  void addBonuses(const Employee& e, const Month& m, double monthly) {
    if (e.integral) return;
    if (m.month == 12) pay(e, "PR01", iso(m.year, 12, 19), monthly / 2);
    if (m.month == 6) pay(e, "PR01", iso(m.year, 6, 30), monthly / 2);
    if (m.month == 3 && e.number % 4 == 1) pay(e, "BN01", iso(m.year, 3, 31), monthly * 0.4);
  }

  void addWorkerVariables(const Employee& e) {
    uint64_t h = mix(static_cast<uint64_t>(e.number), 3);
    if (h % 5 == 0)
      workerVariables.rows.push_back(
          {e.code, int64_t{1}, 280000.0 + static_cast<double>((h >> 4) % 3) * 90000.0});
    if ((h >> 8) % 7 == 1 && e.salary >= 4200000)
      workerVariables.rows.push_back(
          {e.code, int64_t{2}, 850000.0 + static_cast<double>((h >> 12) % 40) * 10000.0});
    if ((h >> 20) % 3 == 1) workerVariables.rows.push_back({e.code, int64_t{3}, 1.0});
  }
};

// The demo's tables that do not depend on its employees, with the trace
// off instead of tracing one employee.
void sendFixedTables(const std::function<void(const TableRows&)>& sink) {
  for (TableRows& table : store::demoReferenceTables()) {
    if (table.table == "POLITICA")
      std::erase_if(table.rows, [](const std::vector<Value>& row) {
        // The second column must hold text in every POLITICA row, or std::get throws
        // std::bad_variant_access.
        return std::get<std::string>(row[1]) == "RetDebugEmp";
      });
    sink(table);
  }
}

}  // namespace

GeneratedCounts generatePayroll(int employees, int batchEmployees,
                                const std::function<void(const TableRows&)>& sink) {
  sendFixedTables(sink);
  GeneratedCounts counts;
  Batch batch;
  // Counts must be taken before the batch is cleared. The sink receives references to rows that
  // are emptied right afterwards, so it has to copy whatever it keeps.
  auto flush = [&] {
    counts.employees += static_cast<int64_t>(batch.emp.rows.size());
    counts.payments += static_cast<int64_t>(batch.payments.rows.size());
    counts.absences += static_cast<int64_t>(batch.absences.rows.size());
    counts.workerVariables += static_cast<int64_t>(batch.workerVariables.rows.size());
    for (const TableRows* rows :
         {&batch.emp, &batch.payments, &batch.absences, &batch.workerVariables})
      if (!rows->rows.empty()) sink(*rows);
    batch.clear();
  };
  for (int i = 1; i <= employees; ++i) {
    batch.add(makeEmployee(i));
    // batchEmployees must not be 0, since it divides here. With 2500 employees in batches of 1000
    // this flushes at 1000 and 2000.
    if (i % batchEmployees == 0) flush();
  }
  // Sends the last 500 of such a run; after an exact multiple the batch is empty, so the counts
  // stay as they are and the sink is not called.
  flush();
  return counts;
}

}  // namespace kvpl3::bench
