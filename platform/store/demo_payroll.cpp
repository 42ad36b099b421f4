/*
 * Works out an invented payroll by arithmetic on the employee number and the month, with no stored
 * rows behind it. demoPayroll takes the numbers in turn: makeEmployee derives the pay terms and
 * hire date from a number, and Builder turns them into an EMP row, monthly payments, absences and
 * worker variables. Builder's four tables collect rows across employees and are moved out once the
 * last one is added. The reference tables are built apart, yet concept codes, absence kinds and
 * variable numbers in them must agree with what Builder writes; nothing here checks that they do.
 */
#include "platform/store/demo_payroll.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace kvpl3::store {

namespace {

constexpr double kMinimumWage2026 = 1423500;
// Applied backwards: addMonth divides the 2026 salary by this and rounds to whole thousands, so
// 1,800,000 becomes 1,711,000 for December 2025.
constexpr double kYearlyRaise = 1.052;  // salaries of 2026 over those of 2025

// Indexed by employee number less one, as is kGivenNames. Both need an entry for each number that
// demoPayroll uses; a shorter list would still compile and leave null pointers at the end.
constexpr std::array<const char*, 36> kSurnames = {
    "Arango Beltrán",    "Cárdenas Ruiz",   "Duarte Mejía",     "Echeverri Patiño",
    "Franco Salcedo",    "Galvis Ocampo",   "Henao Villamizar", "Isaza Quintero",
    "Jaramillo Toro",    "Lozano Becerra",  "Montoya Rincón",   "Naranjo Castaño",
    "Orozco Valencia",   "Pineda Guzmán",   "Quiroga Londoño",  "Restrepo Amaya",
    "Salazar Cifuentes", "Tobón Murillo",   "Uribe Sandoval",   "Vargas Escobar",
    "Zuluaga Marín",     "Acosta Bermúdez", "Bonilla Cadavid",  "Correa Gaviria",
    "Díaz Hoyos",        "Estrada Llano",   "Fajardo Mora",     "Giraldo Niño",
    "Hurtado Ospina",    "Ibarra Peña",     "Jiménez Rojas",    "Largo Serna",
    "Marulanda Tapias",  "Nieto Urrego",    "Ortiz Vélez",      "Parra Yepes"};

constexpr std::array<const char*, 36> kGivenNames = {
    "Ana María",     "Carlos Andrés", "Luisa Fernanda",   "Jorge Iván",    "Diana Marcela",
    "Andrés Felipe", "Paula Andrea",  "Juan Camilo",      "Sandra Milena", "Óscar Darío",
    "Natalia",       "Mauricio",      "Claudia Patricia", "Hernán",        "Liliana",
    "Sebastián",     "Marta Lucía",   "Fabio Nelson",     "Catalina",      "Esteban",
    "Gloria Inés",   "Ricardo",       "Viviana",          "Wilson",        "Adriana",
    "Germán",        "Yolanda",       "Julián",           "Carolina",      "Fernando",
    "Mónica",        "Alejandro",     "Beatriz",          "Rodrigo",       "Érica",
    "Tomás"};

// Monthly salaries of 2026, spread over the company's pay scale.
constexpr std::array<double, 12> kSalaryScale = {1423500, 1800000, 2300000,  2950000,
                                                 3600000, 4200000, 5100000,  6300000,
                                                 7800000, 9500000, 12000000, 15500000};

constexpr double kIntegralSalary = 24000000;  // above 13 minimum wages
// This employee is paid under SI01 instead of SB01, gets no overtime or bonuses, and contributes
// on 70% of the salary.
constexpr int kIntegralEmployee = 12;

// The month counts from 1, as daysInMonth and iso expect.
struct Month {
  int year;
  int month;
};

// December 2025 to November 2026.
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

// The month must be 1 to 12, since it indexes the array without a check. February 2026 gives 28,
// February 2024 would give 29.
int daysInMonth(int year, int month) {
  constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// Zero padding gives each date the same length, so dates compared as text fall in calendar order.
std::string iso(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

// Pads the number to four digits: "E" and 7 give "E0007", the form in which the setting
// RetDebugEmp names its employee.
std::string code(const char* prefix, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d", prefix, number);
  return text;
}

// Rounds to a whole peso, with halves going away from zero.
double pesos(double amount) { return std::round(amount); }

// The terms from which Builder derives the rows. The hire date is held twice, as text for the EMP
// row and as numbers for workedDays, so a change to one must reach the other.
struct Employee {
  int number;
  std::string code;
  std::string hired;  // ISO date
  int hiredYear, hiredMonth, hiredDay;
  std::string payrollType;  // "Q1" fortnightly, "M1" monthly
  std::string relation;     // "IN" open-ended, "FI" fixed term, "SI" integral salary
  std::string procedure;    // "1" or "2"
  double salary;            // monthly, 2026
  bool integral;
  std::string status = " ";
  std::string inPayroll = "1";
};

// Spreads the traits with remainders of the number. As 5 and 12 share no factor, twelve
// consecutive numbers reach each step of the salary scale once; number 7 gives 35 % 12 = 11, the
// top salary of 15,500,000.
Employee makeEmployee(int i) {
  Employee e;
  e.number = i;
  e.code = code("E", i);
  e.integral = i == kIntegralEmployee;
  e.salary = e.integral ? kIntegralSalary : kSalaryScale[static_cast<std::size_t>((i * 5) % 12)];
  e.payrollType = i % 3 == 0 ? "M1" : "Q1";
  e.relation = e.integral ? "SI" : (i % 4 == 0 ? "FI" : "IN");
  e.procedure = i % 6 == 0 ? "1" : "2";
  // Hired long ago, except a few hired inside the period and one after it.
  e.hiredYear = 2008 + (i * 7) % 16;
  e.hiredMonth = (i * 5) % 12 + 1;
  // Stays within 1 to 28, so the day exists in whatever month the line before yields.
  e.hiredDay = (i * 11) % 28 + 1;
  // The commas join the three assignments into one statement, so all of them depend on the
  // condition. These overrides must come before e.hired is formatted, or the text would keep the
  // old date.
  if (i == 31) e.hiredYear = 2026, e.hiredMonth = 2, e.hiredDay = 16;
  if (i == 32) e.hiredYear = 2026, e.hiredMonth = 5, e.hiredDay = 4;
  if (i == 33) e.hiredYear = 2026, e.hiredMonth = 8, e.hiredDay = 1;
  if (i == 34) e.hiredYear = 2026, e.hiredMonth = 10, e.hiredDay = 13;  // too few days
  if (i == 35) e.hiredYear = 2026, e.hiredMonth = 12, e.hiredDay = 1;   // after the period
  e.hired = iso(e.hiredYear, e.hiredMonth, e.hiredDay);
  if (i == 36) e.status = "R";     // retired: not selected
  // Affects the EMP row alone: payments and absences are still generated for this employee.
  if (i == 30) e.inPayroll = "0";  // left out of the liquidation
  return e;
}

// Days of the month that the employee worked (30-day months).
int workedDays(const Employee& e, const Month& m) {
  // A month before the hire month gives 0, and addMonth then writes nothing for it. Employee 35,
  // hired in December 2026, therefore has an EMP row but no payments.
  if (e.hiredYear > m.year || (e.hiredYear == m.year && e.hiredMonth > m.month)) return 0;
  // The hire day itself counts: 16 February gives 30 - 16 + 1 = 15 days. Capping the day at 30
  // leaves one day, not zero, for a hire on the 31st.
  if (e.hiredYear == m.year && e.hiredMonth == m.month) return 30 - std::min(e.hiredDay, 30) + 1;
  return 30;
}

// True from June 2026 on for an employee with status "R", so employee 36 keeps payments from
// December 2025 to May 2026.
bool retiredBefore(const Employee& e, const Month& m) {
  return e.status == "R" && (m.year > 2026 || (m.year == 2026 && m.month > 5));
}

// Unpaid leave days of the month (kind "LNR").
int unpaidLeaveDays(const Employee& e, const Month& m) {
  // Picks employees 5, 13, 21 and 29, all hired before the period, so the leave is taken from a
  // full 30 days.
  if (e.number % 8 != 5 || m.year != 2026) return 0;
  if (m.month == 4) return 3;
  if (m.month == 9) return 2;
  return 0;
}

// Call addEmployee once per employee: each call appends rows, and a repeated number would
// duplicate them. The values in a row must follow the order of the column names in its table.
class Builder {
 public:
  TableRows emp{"EMP",
                {"EMPLEADO", "APELLIDOS", "NOMBRES", "F_ANTIGUEDAD", "TIPO_NOM", "COD_NOM",
                 "REL_LABORAL", "PROCEDIMTO", "PORC_RFTE", "FACT_PREST", "ESTADO", "IND_P_LIQ"},
                {}};
  TableRows payments{"PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"}, {}};
  TableRows absences{"AUSENCIAS", {"EMPLEADO", "CONCEPTO", "TIPO", "FECHA", "DIAS"}, {}};
  TableRows workerVariables{"VARTRAB", {"EMPLEADO", "NUMERO", "VALOR"}, {}};

  void addEmployee(const Employee& e) {
    // Salaries from 5,000,000 get a percentage between 1.5 and 7.5 in PORC_RFTE; employee 7 gets
    // (91 % 9) * 0.75 + 1.5 = 2.25. Lower salaries get 0.
    double previous = e.salary >= 5000000 ? ((e.number * 13) % 9) * 0.75 + 1.5 : 0.0;
    emp.rows.push_back({e.code, kSurnames[static_cast<std::size_t>(e.number - 1)],
                        kGivenNames[static_cast<std::size_t>(e.number - 1)], e.hired, e.payrollType,
                        std::string("NOM01"), e.relation, e.procedure, previous,
                        e.integral ? 30.0 : 0.0, e.status, e.inPayroll});
    for (const Month& m : kMonths) addMonth(e, m);
    addWorkerVariables(e);
  }

 private:
  // Dropping amounts of zero or less lets addMonth pass overtime and commissions without testing
  // them first. Rounding here keeps the stored amounts in whole pesos.
  void pay(const Employee& e, const char* conceptCode, const std::string& date, double amount) {
    if (amount <= 0) return;
    payments.rows.push_back({e.code, std::string(conceptCode), date, pesos(amount)});
  }

  // Writes one month in the order salary, extras, bonuses, contributions, absences. For employee 5
  // in April 2026, three days of leave turn 1,800,000 into 1,620,000, paid as two halves of
  // 810,000; with 45,000 of overtime the base is 1,665,000 and each 4% contribution 66,600.
  void addMonth(const Employee& e, const Month& m) {
    int days = workedDays(e, m);
    if (days == 0 || retiredBefore(e, m)) return;
    int leave = unpaidLeaveDays(e, m);
    double monthly = m.year == 2025 ? pesos(e.salary / kYearlyRaise / 1000) * 1000 : e.salary;
    double salary = monthly * (days - leave) / 30;
    std::string lastDay = iso(m.year, m.month, daysInMonth(m.year, m.month));
    const char* salaryConcept = e.integral ? "SI01" : "SB01";
    // Fewer than 16 days means a hire on the 16th or later, when a payment on the 15th would come
    // before the hire date. Employee 31, hired on 16 February, gets a single payment on the 28th.
    bool hiredAfterTheFifteenth = days < 16;
    if (e.payrollType == "Q1" && !hiredAfterTheFifteenth) {
      pay(e, salaryConcept, iso(m.year, m.month, 15), pesos(salary / 2));
      // Paying the remainder instead of a second rounded half keeps the total right: 1,000,001
      // splits into 500,001 and 500,000.
      pay(e, salaryConcept, lastDay, salary - pesos(salary / 2));
    } else {
      pay(e, salaryConcept, lastDay, salary);
    }
    double overtime = 0, commissions = 0;
    if (!e.integral && e.salary <= 3600000 && e.number % 2 == 1)
      overtime = ((e.number * 37 + m.month * 53) % 9) * 45000.0;
    // Gives 330,000 to 1,650,000, varying by month. The integral employee, number 12, is among
    // those who receive it.
    if (e.number % 5 == 2) commissions = ((e.number * m.month * 7919) % 13 + 3) * 110000.0;
    pay(e, "HE01", lastDay, overtime);
    pay(e, "CM01", lastDay, commissions);
    addBonuses(e, m, monthly);
    // Left out of the contribution base below, as are the bonuses.
    if (e.number % 7 == 3) pay(e, "OI01", lastDay, 180000);
    // Contributions on the salary base (70% of an integral salary).
    double base = (e.integral ? salary * 0.7 : salary) + overtime + commissions;
    pay(e, "AP01", lastDay, base * 0.04);
    pay(e, "AS01", lastDay, base * 0.04);
    // The threshold is 5,694,000, compared with the month's base and not with the salary alone.
    if (base >= 4 * kMinimumWage2026) pay(e, "FS01", lastDay, base * 0.01);
    addAbsences(e, m, leave);
  }

  // Takes the full monthly salary, before any reduction for leave or a late hire. The December
  // payment falls in 2025 and so uses the salary before the raise.
  void addBonuses(const Employee& e, const Month& m, double monthly) {
    if (e.integral) return;
    // Service bonus in June and December, half a month's salary each.
    if (m.month == 12) pay(e, "PR01", iso(m.year, 12, 19), monthly / 2);
    if (m.month == 6) pay(e, "PR01", iso(m.year, 6, 30), monthly / 2);
    // A results bonus in March for part of the staff.
    if (m.month == 3 && e.number % 4 == 1) pay(e, "BN01", iso(m.year, 3, 31), monthly * 0.4);
  }

  void addAbsences(const Employee& e, const Month& m, int leave) {
    if (leave > 0)
      absences.rows.push_back({e.code, std::string("LN01"), std::string("LNR"),
                               iso(m.year, m.month, 8 + e.number % 10), double(leave)});
    // Employees 4, 13, 22 and 31. Unlike unpaid leave, these five days do not reduce the salary
    // paid in addMonth.
    if (e.number % 9 == 4 && m.year == 2026 && m.month == 7)
      absences.rows.push_back(
          {e.code, std::string("IN01"), std::string("INC"), iso(2026, 7, 20), 5.0});
  }

  void addWorkerVariables(const Employee& e) {
    // Employee 5 gets 280,000 + 2 * 90,000 = 460,000.
    if (e.number % 5 == 0)  // prepaid health, monthly
      workerVariables.rows.push_back({e.code, int64_t{1}, 280000.0 + (e.number % 3) * 90000.0});
    // Of the 36 employees just number 1 meets both conditions, with 850,000 + 10,000 = 860,000.
    if (e.number % 7 == 1 && e.salary >= 4200000)  // housing loan interest, monthly
      workerVariables.rows.push_back({e.code, int64_t{2}, 850000.0 + e.number * 10000.0});
    // The value is a flag, not an amount. The setting PRF:Vrb_Dep names this variable number, so
    // the two must change together.
    if (e.number % 3 == 1)  // has dependants
      workerVariables.rows.push_back({e.code, int64_t{3}, 1.0});
  }
};

// A concept may stand in several groups: PR01 and BN01 count both as income and as bonuses. A new
// concept paid by Builder belongs to no group until it is added here.
TableRows groups() {
  TableRows rows{"AGRUPACION", {"GRUPO", "CONCEPTO"}, {}};
  auto add = [&](const char* group, std::initializer_list<const char*> concepts) {
    for (const char* conceptCode : concepts)
      rows.rows.push_back({std::string(group), std::string(conceptCode)});
  };
  add("INGR", {"SB01", "SI01", "HE01", "CM01", "PR01", "BN01"});  // taxable income
  add("PENS", {"AP01", "FS01"});  // mandatory pension and solidarity fund
  add("BONI", {"PR01", "BN01"});  // bonuses
  add("SALU", {"AS01"});          // mandatory health
  add("OTRO", {"OI01"});          // other income (not salary)
  add("AUSE", {"LN01", "IN01"});  // absences
  return rows;
}

TableRows settings() {
  TableRows rows{"POLITICA", {"CONCEPTO", "CLAVE", "VALOR"}, {}};
  // Values are stored as text, numbers included. A key set twice would give two rows, since
  // nothing replaces the earlier one.
  auto set = [&](const char* key, const char* value) {
    rows.rows.push_back({std::string("RF01"), std::string(key), std::string(value)});
  };
  set("RetDebug", "0");
  set("RetDebugEmp", "E0007");  // trace one employee
  set("RetSemBas", "INGR");
  set("RetSemPen", "PENS");
  set("RetSemPm1Ps1", "I");  // integral salary reduced by its benefit factor
  set("RetSemPm1Ps2", "E");  // the employee's own factor when given
  set("RetSemPm1Ps3", "A");  // absence review on
  set("RetSemPm1Ps4", "A");  // procedure 1: update only after RettopProc1 days
  set("RettopProc1", "360");
  set("RetSemDenB", "12");
  set("RetDen1Prop", "P");
  set("RetSemDenP", "12");
  set("RetSemDenS", "12");
  set("RetSemDenD", "12");
  set("RetAgTik", "BONI");
  set("RetAgBaseTik", "INGR");
  set("RetFactPres", "S");
  set("RetAgrupa_Otr", "OTRO");
  set("RetTipAu", "LNR");
  set("RteAgrup_Cpt_Au", "AUSE");
  set("RteBaseMes", "12");
  set("RetVlrUVT", "52374");
  set("RteTopDias", "60");
  set("RetTopeDedObl", "S");
  set("PRF:Vrb_Dep", "3");
  set("PorcDep", "10");
  // No TopDepend or TopSalud: a value given there is a cap in UVT for the
  // whole period, while their defaults are the legal caps, 32 UVT
  // (dependants) and 16 UVT (prepaid health) for each month of it.
  set("PrfAgrup_Cpt_Sl", "SALU");
  set("Prf:VaribSldObl", "SALUD_OBL_PROM");
  // The caps of the current law (from 2023): the 25 % exempt income at 790
  // UVT a year, exempt income and deductions together at 40 % of the net
  // income and at most 1,340 UVT a year.
  set("RetTopExnUVT", "790");
  set("RetTopGlbPor", "40");
  set("RetTopGlbUVT", "1340");
  return rows;
}

// The withholding table of art. 383 (monthly base in UVT): rate in percent
// of the UVT above RESTA_UVT, plus SUMA_UVT.
TableRows taxTable() {
  // A base of 200 UVT falls in the third band: (200 - 150) * 28% + 10 = 24 UVT. Each band starts
  // where the one before ends.
  TableRows rows{"TABLA_IMP", {"CLASE", "DESDE", "HASTA", "TASA", "RESTA_UVT", "SUMA_UVT"}, {}};
  struct Band {
    double from;
    double to;
    double rate, subtract, add;
  };
  constexpr std::array<Band, 7> bands = {{{0, 95, 0, 0, 0},
                                          {95, 150, 19, 95, 0},
                                          {150, 360, 28, 150, 10},
                                          {360, 640, 33, 360, 69},
                                          {640, 945, 35, 640, 162},
                                          {945, 2300, 37, 945, 268},
                                          {2300, -1, 39, 2300, 770}}};
  for (const Band& b : bands) {
    // The -1 of the last band marks it as open-ended and is stored as an empty value, never as a
    // number.
    Value to = b.to < 0 ? Value{} : Value{b.to};
    rows.rows.push_back({std::string("01"), b.from, to, b.rate, b.subtract, b.add});
  }
  return rows;
}

}  // namespace

std::vector<TableRows> demoReferenceTables() {
  std::vector<TableRows> tables;
  tables.push_back({"TNM",
                    {"TNMLLAVE", "NOMBRE"},
                    {{std::string("Q1"), std::string("Nómina quincenal")},
                     {std::string("M1"), std::string("Nómina mensual")}}});
  tables.push_back({"PRF",
                    {"CLASE_TIMP", "N_VAR_TRAB", "VRB_SLD", "PRC_OBL", "EXN_SEM"},
                    {{std::string("01"), int64_t{2}, int64_t{1}, 30.0, 25.0}}});
  tables.push_back(
      {"VSY",
       {"SAL_MIN_LEGA", "SAL_MIN_EMPR", "SAL_MIN_CONV", "PORC_SAL_INT", "REL_SALIN"},
       {{kMinimumWage2026, kMinimumWage2026, kMinimumWage2026, 30.0, std::string("SI")}}});
  // The 2026 value also stands as text in the setting RetVlrUVT, so a change here needs the same
  // change there.
  tables.push_back({"PARAM_TRIB",
                    {"NOMBRE", "ANO", "VALOR"},
                    {{std::string("UVT"), int64_t{2024}, 47065.0},
                     {std::string("UVT"), int64_t{2025}, 49799.0},
                     {std::string("UVT"), int64_t{2026}, 52374.0}}});
  tables.push_back(taxTable());
  tables.push_back(groups());
  tables.push_back(settings());
  return tables;
}

std::vector<TableRows> demoPayroll() {
  Builder builder;
  // The upper bound must not pass the length of the name arrays, which addEmployee indexes
  // unchecked.
  for (int i = 1; i <= 36; ++i) builder.addEmployee(makeEmployee(i));
  // The reference tables go first, and the employees before the rows that carry their codes; keep
  // this order, as stores insert the tables in it.
  std::vector<TableRows> tables = demoReferenceTables();
  tables.push_back(std::move(builder.emp));
  tables.push_back(std::move(builder.payments));
  tables.push_back(std::move(builder.absences));
  tables.push_back(std::move(builder.workerVariables));
  return tables;
}

}  // namespace kvpl3::store
