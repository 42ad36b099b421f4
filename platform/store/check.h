// kvpl3 check: what in a database will not work, found without running
// anything. Each store reads the data below (with the queries of
// queries.h) and hands it to findProblems and findWarnings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/store.h"

namespace kvpl3::store {

struct SettingRow {
  std::string conceptCode;
  std::string key;
  std::string value;
};

struct TaxTableBand {
  std::string taxClass;
  double from = 0;
  std::optional<double> to;  // no upper end when empty
};

// A distinct text of a column, as stored.
struct StoredText {
  std::string table;
  std::string column;
  std::string text;
};

// Rows of PAGOS or AUSENCIAS grouped by a code that leads nowhere (an
// employee not in EMP, a concept in no group), or selectable employees
// without payments in the period: the first codes with their row count,
// and how many codes there are in all.
struct CountedCodes {
  enum class Kind { EmployeeNotInEmp, ConceptInNoGroup, EmployeeWithoutPayments } kind;
  std::string table;
  std::vector<std::pair<std::string, int64_t>> codes;
  int64_t total = 0;
};

// The queries behind CountedCodes: `sql` lists (code, rows) ordered by
// code, with a LIMIT of its own; `count` gives the number of codes. With
// `period`, both take the first and the last day of the period (ISO).
struct CountedQuery {
  CountedCodes::Kind kind;
  std::string table;
  std::string sql;
  std::string count;
  bool period = false;
};
const std::vector<CountedQuery>& countedQueries();
// How many codes a finding lists before it only counts the rest.
constexpr int kListedCodes = 20;

struct CheckData {
  std::vector<SettingRow> settings;
  std::vector<std::string> groups;                                 // GRUPO codes of AGRUPACION
  std::vector<std::pair<std::string, std::string>> groupConcepts;  // (GRUPO, CONCEPTO)
  std::optional<double> uvtOfYear;                                 // PARAM_TRIB UVT of the year
  std::optional<double> uvtOfPreviousYear;                         // and of the year before
  std::optional<std::string> policyClass;  // PRF.CLASE_TIMP of the first row
  std::vector<std::pair<std::string, std::string>> employeesWithoutType;  // (code, type)
  std::vector<TaxTableBand> taxBands;                            // ordered by class, DESDE, HASTA
  std::vector<std::pair<std::string, std::string>> storedDates;  // (table, date text)
  std::vector<StoredText> storedTexts;  // of the columns of storedTextQueries
  std::vector<CountedCodes> counted;    // of countedQueries (period ones only with a period)
  std::vector<std::pair<std::string, double>> percentsAbove100;  // (where, value)
};

// For each code and text column of the tables a run reads, the statement
// that lists its distinct stored texts (one column, NULL left out).
struct TextColumnQuery {
  std::string table;
  std::string column;
  std::string sql;
};
const std::vector<TextColumnQuery>& storedTextQueries();

// Setting keys whose value is read as a number (whole number, amount or
// day number) and keys whose value names a concept group.
bool isNumericSettingKey(std::string_view key);
bool isDaySettingKey(std::string_view key);
bool isGroupSettingKey(std::string_view key);

// The findings, each with its code, table, key and Spanish message; empty
// when nothing is wrong.
std::vector<CheckFinding> findProblems(const CheckData& data, const CheckRequest& request);

// Warnings that do not keep a run from working ("aviso: ..." lines): the
// current-law cap settings missing for a year from 2023 on, or set for a
// year before it (none for a blank year); keys that kvpl3 does not read and
// that are no slip of a known key; payments and absences of concepts in no
// group (a payroll pays many concepts that no withholding step reads, and a
// misspelt concept shows here); selectable employees without payments in
// the period, when one is given.
std::vector<CheckFinding> findWarnings(const CheckData& data, const CheckRequest& request);

}  // namespace kvpl3::store
