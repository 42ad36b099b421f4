// One call of KVPL3: the run state, the working record and the calling
// thread's host instances. Every routine of the module takes the procedure
// and reads and writes these stores by name, as the payroll rules name them:
//
//   p.W.Denom_1          working-record field Denom_1
//   p.S.LOC.BASEVLR      LOC:BASEVLR
//   p.S.RPT.RFTE_ACT     RPT:RFTE_ACT
//   p.S.set.RetSemBas    setting RetSemBas (Prf:TipCld is set.Prf_TipCld)
//   p.EMP.EMPLEADO       host record field EMP:EMPLEADO (also PRF, VSY, CPT,
//                        TIM, TNM, EMV, GLO, SYF)
#pragma once

#include <memory>
#include <string>

#include "host/host.h"
#include "run/core/run_state.h"
#include "run/core/setting_cache.h"

namespace kvpl3 {

class Procedure {
 public:
  explicit Procedure(host::HostInstances& host);

  host::HostInstances& host;

  // Host records and globals of the calling thread.
  host::EmployeeRecord& EMP;
  host::PolicyRecord& PRF;
  host::SystemValuesRecord& VSY;
  host::ConceptRecord& CPT;
  host::TaxTableRecord& TIM;
  host::PayrollTypeRecord& TNM;
  host::EmployeeVariableRecord& EMV;
  host::RunGlobals& GLO;
  host::SystemGlobals& SYF;

  RunState S;
  // Allocated and zeroed at the start of the call, released at its end.
  std::unique_ptr<WorkingRecord> work = std::make_unique<WorkingRecord>();
  WorkingRecord& W = *work;

  // The policy settings this call has read (run/core/settings.h).
  SettingCache settingCache;

  // The log record: the line being written (see trace/trace.h).
  std::string logRecord;

  // The module's text file while it serves as the export file (destination
  // Archivo); nullptr otherwise.
  host::TextFile* exportFile = nullptr;

  // How the call ended, for the run register.
  std::string runOutcome = "TERMINADA";

  bool traceOn() const { return S.traceSwitch != 0; }
  // A web run: SYF:PROCESO_WEB, clipped and upper-cased, is "VEXO.EXE".
  bool isWebRun() const;
  // Destination tests of SYF:DESTINO.
  bool destinationIsArchivo() const;   // any letter case
  bool destinationIsMetaFile() const;  // any letter case
  bool destinationIsDisco() const;     // exact letter case

  host::DataFiles& files() const { return *host.files; }
  host::PayrollFunctions& functions() const { return *host.functions; }
};

}  // namespace kvpl3
