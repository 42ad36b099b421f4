// Everything the module reaches of its host, bundled per thread. The caller
// of KVPL3 fills one HostInstances for its thread, binds it, and then calls
// KVPL3(), which works on the bound instances only.
#pragma once

#include "host/data_files.h"
#include "host/payroll_functions.h"
#include "host/records.h"
#include "host/report.h"
#include "host/text_file.h"
#include "host/windows.h"

namespace kvpl3::host {

struct HostInstances {
  // Records and globals (owned by the caller, per thread).
  EmployeeRecord* EMP = nullptr;
  PolicyRecord* PRF = nullptr;
  SystemValuesRecord* VSY = nullptr;
  ConceptRecord* CPT = nullptr;
  TaxTableRecord* TIM = nullptr;
  PayrollTypeRecord* TNM = nullptr;
  EmployeeVariableRecord* EMV = nullptr;
  RunGlobals* GLO = nullptr;
  SystemGlobals* SYF = nullptr;

  // Services. A web run needs only files, functions and textFiles; the
  // interactive ones also need the rest.
  DataFiles* files = nullptr;
  PayrollFunctions* functions = nullptr;
  TextFileDriver* textFiles = nullptr;
  DeviceLibrary* devices = nullptr;
  Windows* windows = nullptr;
  Printer* printer = nullptr;
  ReportEngine* report = nullptr;
  PrintPreview* preview = nullptr;
};

// The records and globals of one thread, owned together.
struct ThreadRecords {
  EmployeeRecord EMP;
  PolicyRecord PRF;
  SystemValuesRecord VSY;
  ConceptRecord CPT;
  TaxTableRecord TIM;
  PayrollTypeRecord TNM;
  EmployeeVariableRecord EMV;
  RunGlobals GLO;
  SystemGlobals SYF;

  // Host instances whose records and globals are these; the services are
  // still to be filled in.
  HostInstances instances() {
    HostInstances h;
    h.EMP = &EMP;
    h.PRF = &PRF;
    h.VSY = &VSY;
    h.CPT = &CPT;
    h.TIM = &TIM;
    h.TNM = &TNM;
    h.EMV = &EMV;
    h.GLO = &GLO;
    h.SYF = &SYF;
    return h;
  }
};

// Binds the calling thread's instances (nullptr unbinds).
void bindThreadHost(HostInstances* instances);
// The calling thread's bound instances, or nullptr.
HostInstances* threadHost();

// Scoped binding for the caller of KVPL3.
class ThreadHostBinding {
 public:
  explicit ThreadHostBinding(HostInstances& instances) { bindThreadHost(&instances); }
  ~ThreadHostBinding() { bindThreadHost(nullptr); }
  ThreadHostBinding(const ThreadHostBinding&) = delete;
  ThreadHostBinding& operator=(const ThreadHostBinding&) = delete;
};

}  // namespace kvpl3::host
