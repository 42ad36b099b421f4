// Record buffers and globals that the payroll host owns and the module reads
// and writes. Each thread has its own instances (see host/host.h).
//
// Text conventions: a "fixed" text holds exactly its width in characters
// (code points), blank-padded, and a record starts blank; a "terminated" text holds its characters
// without padding. Host dates are kept as day numbers (0 = no date).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvpl3::host {

// Widths of the employee's codes that the run looks data up by.
inline constexpr std::size_t kEmployeeCodeWidth = 20;  // EMP:EMPLEADO
inline constexpr std::size_t kPayrollCodeWidth = 20;   // EMP:COD_NOM

// EMP: the employee file's current record. A stored EMPLEADO or COD_NOM
// longer than its field is handed over whole, longer than the field (never
// cut into another employee's code), and the run skips that employee.
struct EmployeeRecord {
  std::string EMPLEADO = std::string(20, ' ');  // fixed, 20
  std::string APELLIDOS;                        // terminated
  std::string NOMBRES;                          // terminated
  int32_t F_ANTIGUEDAD = 0;                     // seniority date as a day number, 0 when missing
  std::string TIPO_NOM;                         // payroll-type code, terminated, up to 4
  std::string COD_NOM = std::string(20, ' ');   // second payroll code, fixed, 20
  std::string Rel_Laboral = "  ";               // fixed, 2
  std::string Procedimto = " ";                 // fixed, 1
  double PORC_RFTE = 0;
  double Fact_Prest = 0;
  std::string ESTADO;     // one character
  std::string IND_P_LIQ;  // one character
};

// PRF: the policy record (first row of "SELECT * FROM PRF").
struct PolicyRecord {
  std::string Clase_TImp = "  ";  // fixed, 2
  int16_t N_Var_Trab = 0;
  int16_t Vrb_Sld = 0;
  double Prc_Obl = 0;
  double Exn_Sem = 0;
};

// VSY: the system values record.
struct SystemValuesRecord {
  double SAL_MIN_LEGA = 0;
  double SAL_MIN_EMPR = 0;
  double SAL_MIN_CONV = 0;
  double Porc_Sal_Int = 0;
  std::string Rel_SalIn = "  ";  // fixed, 2
};

// CPT: the concept being run.
struct ConceptRecord {
  std::string Concepto = "    ";  // fixed, 4
};

// TIM: the tax-table row placed by O_TABIMP.
struct TaxTableRecord {
  double TASA = 0;       // marginal rate in percent
  double RESTA_UVT = 0;  // UVT to subtract
  double SUMA_UVT = 0;   // UVT to add
};

// TNM: payroll types.
struct PayrollTypeRecord {
  std::string TNMLLAVE;  // terminated, up to 4
  std::string NOMBRE;
};

// EMV: employee variables (key EMVLLAVE = EMPLEADO + VARIABLE).
struct EmployeeVariableRecord {
  std::string EMPLEADO;  // terminated, up to 20
  std::string VARIABLE;  // terminated, up to 20
  std::string VALOR;     // terminated, up to 255
  std::string COD_NOM;   // up to 20, copied from the employee on add
};

// GLO: the run's global values.
struct RunGlobals {
  int32_t F_I = 0;                           // period start (day number, 0 = blank/invalid)
  int32_t F_F = 0;                           // period end
  std::string TAB_C = std::string(20, ' ');  // characters 6 to 9 receive the concept
  std::string FILTRADO;                      // extra employee condition, the user's own text
  std::string EMPRESA;
  std::string TIPO_NOM;
  std::string CLASE_NOM;
  std::string ANO;
  std::string MES;
  std::string PRD;
  std::string USUARIO;
  int32_t FECHA = 0;  // run date, day number
  int32_t HORA = 0;   // run time, seconds after midnight
};

// SYF: system globals, output device and printer options.
struct SystemGlobals {
  std::string ANO = "    ";                       // fixed, 4
  std::string PROCESO_WEB;                        // host process name
  std::string PROCESO = std::string(25, ' ');     // fixed, 25
  std::string CNFOPCION;                          // version text
  std::string DESTINO = std::string(9, ' ');      // fixed, 9
  std::string TMPFILE;                            // whole path, never cut
  std::string GENPRINT;                           // generic (print-to-file) printer
  std::string SAVPRINTER = std::string(30, ' ');  // fixed, 30
  int32_t NCOPIAS = 1;
  int32_t SLCFONT = 0;
  std::string TYPEFACE = std::string(20, ' ');  // fixed, 20
  int32_t FONTSIZE = 0;
  int32_t FONTCOLOR = 0;
  int32_t FONTSTYLE = 0;
  int32_t LANDSCAPE = 0;
  std::string INSTALL;  // installation path, ends with '/'
  uint8_t GLOBALREQUEST = 0;
  uint8_t GLOBALRESPONSE = 0;
};

}  // namespace kvpl3::host
