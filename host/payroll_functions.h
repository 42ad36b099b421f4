// The host's payroll function library and device library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/records.h"

namespace kvpl3::host {

class PayrollFunctions {
 public:
  virtual ~PayrollFunctions() = default;

  // The value of the named policy setting for the concept; blank when it is
  // not defined. A value stored as an ISO date comes back as its day number.
  // The kinds and the flag do not take part in the look-up. The value for a
  // key and a concept does not change during one call of KVPL3, which keeps
  // what it has read.
  virtual std::string VARCPTGEN(std::string_view key, std::string_view kind1,
                                std::string_view kind2, std::string_view conceptCode,
                                std::optional<uint8_t> flag) = 0;

  // Amount paid to the employee in the concept group between the two days,
  // both included; 0 when nothing was paid. A blank group matches nothing.
  virtual double O_SALPRO(std::string_view secondPayrollCode, std::string_view payrollType,
                          std::string_view employee, std::string_view group, int32_t fromDay,
                          int32_t toDay, int32_t flag) = 0;

  // Tax parameter for the name and the year (text); "0" when not found.
  virtual std::string LEERESSO_P(std::string_view name, std::string_view year, int32_t a,
                                 int32_t b) = 0;

  // Value the current employee declared for the worker variable; 0 if none.
  virtual double LEERVRBTRB(uint8_t variableNumber) = 0;

  // Absence days of the current employee in the group, of the kind, between
  // the two days.
  virtual double O_REVAPE(std::string_view group, int32_t fromDay, int32_t toDay,
                          std::string_view absenceKind, uint8_t traceSwitch) = 0;

  // Looks the base (in UVT) up in the class's tax table: above 0 when a row
  // was found, and the TIM record then holds it; otherwise TIM is unchanged.
  virtual uint8_t O_TABIMP(std::string_view taxClass, double baseUvt) = 0;

  // The value written as an SQL literal of the employee file's dialect.
  virtual std::string FNSQLFMT(std::string_view value) = 0;
};

}  // namespace kvpl3::host
