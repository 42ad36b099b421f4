// The SQL that every store runs, written once. Values are always bound to
// the '?' placeholders (an engine that numbers them converts the text with
// numberedPlaceholders); codes are bound without their trailing blanks.
#pragma once

namespace kvpl3::store::sql {

// ---- the run ----
inline constexpr char kAddRun[] =
    "INSERT INTO CORRIDAS (INICIO, USUARIO, CONCEPTO, PERIODO, MODO, PROCESADOS) "
    "VALUES (?, ?, ?, ?, ?, 0)";
// The row of a run written again after the database undid its transaction.
inline constexpr char kAddRunWithId[] =
    "INSERT INTO CORRIDAS (ID, INICIO, USUARIO, CONCEPTO, PERIODO, MODO, PROCESADOS) "
    "VALUES (?, ?, ?, ?, ?, ?, 0)";
inline constexpr char kFinishRun[] =
    "UPDATE CORRIDAS SET FIN = ?, PROCESADOS = ?, RESULTADO = ? WHERE ID = ?";
inline constexpr char kLastRun[] = "SELECT MAX(ID) FROM CORRIDAS";
inline constexpr char kLogLines[] = "SELECT LINEA FROM RRU WHERE CORRIDA = ? ORDER BY ID";
// A run's log lines after the one of ID given, a page at a time.
// (run, ID, page size) -> (ID, line)
inline constexpr char kLogLinesAfter[] =
    "SELECT ID, LINEA FROM RRU WHERE CORRIDA = ? AND ID > ? ORDER BY ID LIMIT ?";
inline constexpr char kAddLogLine[] = "INSERT INTO RRU (CORRIDA, LINEA) VALUES (?, ?)";

// ---- data files ----
// (employee code, trailing blanks removed)
inline constexpr char kUpdateEmployee[] =
    "UPDATE EMP SET PORC_RFTE = ?, PROCEDIMTO = ? WHERE EMPLEADO = ?";
inline constexpr char kPayrollType[] = "SELECT TNMLLAVE, NOMBRE FROM TNM WHERE TNMLLAVE = ?";
inline constexpr char kGetVariable[] =
    "SELECT VALOR, COD_NOM FROM EMV WHERE EMPLEADO = ? AND VARIABLE = ?";
inline constexpr char kPutVariable[] =
    "UPDATE EMV SET VALOR = ? WHERE EMPLEADO = ? AND VARIABLE = ?";
inline constexpr char kAddVariable[] =
    "INSERT INTO EMV (EMPLEADO, VARIABLE, VALOR, COD_NOM) VALUES (?, ?, ?, ?)";
inline constexpr char kSystemValues[] =
    "SELECT SAL_MIN_LEGA, SAL_MIN_EMPR, SAL_MIN_CONV, PORC_SAL_INT, REL_SALIN FROM VSY";

// ---- payroll functions ----
// (concept, key)
inline constexpr char kSetting[] = "SELECT VALOR FROM POLITICA WHERE CONCEPTO = ? AND CLAVE = ?";
// Every payment of the employee, for the accumulations of a run.
// (employee) -> (concept, date, amount)
inline constexpr char kPaymentsOfEmployee[] =
    "SELECT CONCEPTO, FECHA, VALOR FROM PAGOS WHERE EMPLEADO = ?";
// (group) -> (concept)
inline constexpr char kConceptsOfGroup[] = "SELECT CONCEPTO FROM AGRUPACION WHERE GRUPO = ?";
// (employee, kind, first ISO date, last ISO date, group) -> (days, date)
inline constexpr char kAbsenceDays[] =
    "SELECT S.DIAS, S.FECHA FROM AUSENCIAS S WHERE S.EMPLEADO = ? AND S.TIPO = ? "
    "AND S.FECHA >= ? AND S.FECHA <= ? "
    "AND S.CONCEPTO IN (SELECT A.CONCEPTO FROM AGRUPACION A WHERE A.GRUPO = ?)";
// (employee, number)
inline constexpr char kWorkerVariable[] =
    "SELECT VALOR FROM VARTRAB WHERE EMPLEADO = ? AND NUMERO = ?";
// The rows of several employees at once, for the employees a run visits
// next. (array of employee codes)
inline constexpr char kPaymentsOfEmployees[] =
    "SELECT EMPLEADO, CONCEPTO, FECHA, VALOR FROM PAGOS WHERE EMPLEADO = ANY (?::bpchar[])";
inline constexpr char kAbsencesOfEmployees[] =
    "SELECT EMPLEADO, CONCEPTO, TIPO, FECHA, DIAS FROM AUSENCIAS WHERE EMPLEADO = ANY (?::bpchar[])";
inline constexpr char kWorkerVariablesOfEmployees[] =
    "SELECT EMPLEADO, NUMERO, VALOR FROM VARTRAB WHERE EMPLEADO = ANY (?::bpchar[])";
// (name, year)
inline constexpr char kTaxParameter[] =
    "SELECT VALOR FROM PARAM_TRIB WHERE NOMBRE = ? AND ANO = ?";
// (class, base, base): the lowest matching row when rows overlap
inline constexpr char kTaxRow[] =
    "SELECT TASA, RESTA_UVT, SUMA_UVT FROM TABLA_IMP WHERE CLASE = ? AND DESDE < ? "
    "AND (HASTA IS NULL OR ? <= HASTA) ORDER BY DESDE LIMIT 1";

// ---- settings ----
// (concept, key, value)
inline constexpr char kSetSetting[] =
    "INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES (?, ?, ?) "
    "ON CONFLICT (CONCEPTO, CLAVE) DO UPDATE SET VALOR = excluded.VALOR";

// The concepts that have at least one policy setting.
inline constexpr char kSettingConcepts[] =
    "SELECT DISTINCT CONCEPTO FROM POLITICA ORDER BY CONCEPTO";

// ---- the database check ----
inline constexpr char kAllSettings[] =
    "SELECT CONCEPTO, CLAVE, VALOR FROM POLITICA ORDER BY CONCEPTO, CLAVE";
inline constexpr char kAllGroups[] = "SELECT DISTINCT GRUPO FROM AGRUPACION";
inline constexpr char kGroupConcepts[] =
    "SELECT GRUPO, CONCEPTO FROM AGRUPACION ORDER BY GRUPO, CONCEPTO";
inline constexpr char kPolicyClass[] = "SELECT CLASE_TIMP FROM PRF";
// Selectable employees whose payroll type has no TNM row.
inline constexpr char kEmployeesWithoutType[] =
    "SELECT E.EMPLEADO, E.TIPO_NOM FROM EMP E WHERE E.ESTADO = ' ' AND E.IND_P_LIQ <> '0' "
    "AND NOT EXISTS (SELECT 1 FROM TNM T WHERE T.TNMLLAVE = E.TIPO_NOM) ORDER BY E.EMPLEADO";
// Date texts of the tables the calculation reads by date (each distinct
// text once); an empty or missing date is "no date" and not listed.
inline constexpr char kStoredDates[] =
    "SELECT 'EMP', F_ANTIGUEDAD FROM EMP WHERE F_ANTIGUEDAD IS NOT NULL AND F_ANTIGUEDAD <> '' "
    "UNION SELECT 'PAGOS', FECHA FROM PAGOS WHERE FECHA IS NOT NULL AND FECHA <> '' "
    "UNION SELECT 'AUSENCIAS', FECHA FROM AUSENCIAS WHERE FECHA IS NOT NULL AND FECHA <> '' "
    "ORDER BY 1, 2";
inline constexpr char kTaxTableRows[] =
    "SELECT CLASE, DESDE, HASTA FROM TABLA_IMP ORDER BY CLASE, DESDE, HASTA";

}  // namespace kvpl3::store::sql
