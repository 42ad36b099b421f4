/*
 * Forwards each host call inside a scope timer that adds one call and its elapsed seconds to the
 * slot of its HostCall. TimedFunctions and TimedFiles can share one CallTimes, since no two calls
 * use the same slot, and report then ranks them together. Both wrappers hold only references, so
 * the inner services and the CallTimes must outlive them. The counters are updated without
 * locking, so calls into one CallTimes must not overlap across threads.
 */
#include "bench/timed_host.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kvpl3::bench {

namespace {

// Indexed by HostCall, so the order must follow the enum. The array size comes from
// HostCall::count: a name left out still compiles, but shifts the later names and leaves a null
// pointer at the end.
constexpr std::array<const char*, static_cast<std::size_t>(HostCall::count)> kNames = {
    "VARCPTGEN",
    "O_SALPRO",
    "LEERESSO_P",
    "LEERVRBTRB",
    "O_REVAPE",
    "O_TABIMP",
    "FNSQLFMT",
    "selectEmployees",
    "nextEmployee",
    "updateEmployee",
    "selectPolicy",
    "nextPolicy",
    "getPayrollType",
    "getEmployeeVariable",
    "putEmployeeVariable",
    "addEmployeeVariable",
    "addLogLine",
    "recordRunOutcome"};

// Times one forwarded call into its slot.
template <typename Call>
auto timed(CallTimes& times, HostCall which, Call&& call) {
  auto start = std::chrono::steady_clock::now();
  struct Record {
    CallTimes& times;
    std::size_t slot;
    std::chrono::steady_clock::time_point start;
    // Recording in a destructor lets one template serve calls with a result and calls that return
    // void, and a call that throws is still counted with its time.
    ~Record() {
      times.calls[slot] += 1;
      times.seconds[slot] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  } record{times, static_cast<std::size_t>(which), start};
  return call();
}

}  // namespace

double CallTimes::totalSeconds() const {
  double total = 0;
  for (double s : seconds) total += s;
  return total;
}

std::vector<std::string> CallTimes::report(int64_t employees) const {
  std::vector<std::size_t> order;
  // Skipping slots without calls also keeps the division by calls[i] further down away from zero.
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i] > 0) order.push_back(i);
  // Only the indices are sorted, so calls, seconds and kNames stay aligned. Kinds with equal times
  // come in no fixed order.
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return seconds[a] > seconds[b]; });
  std::vector<std::string> lines;
  for (std::size_t i : order) {
    char line[160];
    // For 1000 employees, 3000 calls taking 0.6 s print as 3.00 per employee and 200.00 us/call.
    // An employee count of 0 prints 0.00 instead of dividing by it.
    std::snprintf(
        line, sizeof line, "%-20s %10lld calls %6.2f per employee %8.3f s %7.2f us/call", kNames[i],
        static_cast<long long>(calls[i]),
        employees > 0 ? static_cast<double>(calls[i]) / static_cast<double>(employees) : 0.0,
        seconds[i], seconds[i] / static_cast<double>(calls[i]) * 1e6);
    lines.emplace_back(line);
  }
  return lines;
}

// Expands to a return statement, so it has to be the last thing in a method. The lambda captures
// by reference, which is sound because timed runs it before returning.
#define KVPL3_TIMED(which, expression) \
  return timed(times_, HostCall::which, [&] { return expression; })

std::string TimedFunctions::VARCPTGEN(std::string_view key, std::string_view kind1,
                                      std::string_view kind2, std::string_view conceptCode,
                                      std::optional<uint8_t> flag) {
  KVPL3_TIMED(VARCPTGEN, inner_.VARCPTGEN(key, kind1, kind2, conceptCode, flag));
}
double TimedFunctions::O_SALPRO(std::string_view secondPayrollCode, std::string_view payrollType,
                                std::string_view employee, std::string_view group, int32_t fromDay,
                                int32_t toDay, int32_t flag) {
  KVPL3_TIMED(O_SALPRO, inner_.O_SALPRO(secondPayrollCode, payrollType, employee, group, fromDay,
                                        toDay, flag));
}
std::string TimedFunctions::LEERESSO_P(std::string_view name, std::string_view year, int32_t a,
                                       int32_t b) {
  KVPL3_TIMED(LEERESSO_P, inner_.LEERESSO_P(name, year, a, b));
}
double TimedFunctions::LEERVRBTRB(uint8_t variableNumber) {
  KVPL3_TIMED(LEERVRBTRB, inner_.LEERVRBTRB(variableNumber));
}
double TimedFunctions::O_REVAPE(std::string_view group, int32_t fromDay, int32_t toDay,
                                std::string_view absenceKind, uint8_t traceSwitch) {
  KVPL3_TIMED(O_REVAPE, inner_.O_REVAPE(group, fromDay, toDay, absenceKind, traceSwitch));
}
uint8_t TimedFunctions::O_TABIMP(std::string_view taxClass, double baseUvt) {
  KVPL3_TIMED(O_TABIMP, inner_.O_TABIMP(taxClass, baseUvt));
}
std::string TimedFunctions::FNSQLFMT(std::string_view value) {
  KVPL3_TIMED(FNSQLFMT, inner_.FNSQLFMT(value));
}

host::FileStatus TimedFiles::selectEmployees(std::string_view statement) {
  KVPL3_TIMED(selectEmployees, inner_.selectEmployees(statement));
}
// The read that finds the end of the selection is timed too, so a loop that reads to the end shows
// one call more than it got employees.
int32_t TimedFiles::nextEmployee(host::EmployeeRecord& emp) {
  KVPL3_TIMED(nextEmployee, inner_.nextEmployee(emp));
}
host::FileStatus TimedFiles::updateEmployee(const host::EmployeeRecord& emp) {
  KVPL3_TIMED(updateEmployee, inner_.updateEmployee(emp));
}
host::FileStatus TimedFiles::selectPolicy(std::string_view statement) {
  KVPL3_TIMED(selectPolicy, inner_.selectPolicy(statement));
}
int32_t TimedFiles::nextPolicy(host::PolicyRecord& prf) {
  KVPL3_TIMED(nextPolicy, inner_.nextPolicy(prf));
}
host::FileStatus TimedFiles::getPayrollType(host::PayrollTypeRecord& tnm) {
  KVPL3_TIMED(getPayrollType, inner_.getPayrollType(tnm));
}
host::FileStatus TimedFiles::getEmployeeVariable(host::EmployeeVariableRecord& emv) {
  KVPL3_TIMED(getEmployeeVariable, inner_.getEmployeeVariable(emv));
}
host::FileStatus TimedFiles::putEmployeeVariable(const host::EmployeeVariableRecord& emv) {
  KVPL3_TIMED(putEmployeeVariable, inner_.putEmployeeVariable(emv));
}
host::FileStatus TimedFiles::addEmployeeVariable(const host::EmployeeVariableRecord& emv) {
  KVPL3_TIMED(addEmployeeVariable, inner_.addEmployeeVariable(emv));
}
host::FileStatus TimedFiles::addLogLine(std::string_view line) {
  KVPL3_TIMED(addLogLine, inner_.addLogLine(line));
}
// The macro's return is valid here because a void function may return a void expression.
void TimedFiles::recordRunOutcome(const host::RunOutcome& outcome) {
  KVPL3_TIMED(recordRunOutcome, inner_.recordRunOutcome(outcome));
}

}  // namespace kvpl3::bench
