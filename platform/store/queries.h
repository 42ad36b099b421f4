// The SQL that every store runs, written once. Values are always bound to
// the '?' placeholders (an engine that numbers them converts the text with
// numberedPlaceholders); codes are bound without their trailing blanks.
#pragma once

namespace kvpl3::store::sql {

// ---- the run ----
// -> the ID the row was given
inline constexpr char kAddRun[] =
    "INSERT INTO CORRIDAS (INICIO, USUARIO, CONCEPTO, PERIODO, MODO, SIMULACION, PROCESADOS) "
    "VALUES (?, ?, ?, ?, ?, ?, 0) RETURNING ID";
// The row of a run written again after the database undid its transaction.
inline constexpr char kAddRunWithId[] =
    "INSERT INTO CORRIDAS (ID, INICIO, USUARIO, CONCEPTO, PERIODO, MODO, SIMULACION, PROCESADOS) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, 0)";
inline constexpr char kFinishRun[] =
    "UPDATE CORRIDAS SET FIN = ?, PROCESADOS = ?, RESULTADO = ? WHERE ID = ?";
inline constexpr char kLastRun[] = "SELECT MAX(ID) FROM CORRIDAS";
inline constexpr char kRunRow[] = "SELECT 1 FROM CORRIDAS WHERE ID = ?";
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
    "SELECT EMPLEADO, CONCEPTO, TIPO, FECHA, DIAS FROM AUSENCIAS WHERE EMPLEADO = ANY "
    "(?::bpchar[])";
inline constexpr char kWorkerVariablesOfEmployees[] =
    "SELECT EMPLEADO, NUMERO, VALOR FROM VARTRAB WHERE EMPLEADO = ANY (?::bpchar[])";
// (name, year)
inline constexpr char kTaxParameter[] = "SELECT VALOR FROM PARAM_TRIB WHERE NOMBRE = ? AND ANO = ?";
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
// Percentages above 100 in the tables that hold percentages: (where, value).
inline constexpr char kPercentsAbove100[] =
    "SELECT 'PRF PRC_OBL', PRC_OBL FROM PRF WHERE PRC_OBL > 100 "
    "UNION ALL SELECT 'PRF EXN_SEM', EXN_SEM FROM PRF WHERE EXN_SEM > 100 "
    "UNION ALL SELECT 'TABLA_IMP clase ' || rtrim(CLASE), TASA FROM TABLA_IMP WHERE TASA > 100 "
    "ORDER BY 1, 2";
inline constexpr char kTaxTableRows[] =
    "SELECT CLASE, DESDE, HASTA FROM TABLA_IMP ORDER BY CLASE, DESDE, HASTA";

}  // namespace kvpl3::store::sql

namespace kvpl3::store::sql {

// ---- results, simulations and their history ----
// (export name, run) A run whose results were stored; its export, if it
// has one, is in KVPL3_SALIDAS and CONTENIDO stays NULL.
inline constexpr char kMarkStored[] = "UPDATE CORRIDAS SET GUARDADA = 1, ARCHIVO = ? WHERE ID = ?";
// A run's export kept in pieces in their order (ORDEN from 1), each at most
// a megabyte and ending between two characters, with its length in bytes.
// An empty export has no piece. The table is created by the first run that
// stores an export, so a database of an earlier kvpl3 gets it then; the
// runs stored before it keep their export whole in CORRIDAS.CONTENIDO.
// Both engines take this spelling.
inline constexpr char kExportPiecesTable[] = "KVPL3_SALIDAS";
inline constexpr char kCreateExportPieces[] =
    "CREATE TABLE KVPL3_SALIDAS (\n"
    "  CORRIDA BIGINT NOT NULL,\n"
    "  ORDEN   BIGINT NOT NULL,\n"
    "  BYTES   BIGINT NOT NULL,\n"
    "  TEXTO   TEXT NOT NULL,\n"
    "  PRIMARY KEY (CORRIDA, ORDEN)\n"
    ")";
// (run, order, bytes, text)
inline constexpr char kAddExportPiece[] =
    "INSERT INTO KVPL3_SALIDAS (CORRIDA, ORDEN, BYTES, TEXTO) VALUES (?, ?, ?, ?)";
// (run, order, employee, name, procedure before, percent before, procedure
// shown, percent shown, procedure stored, percent stored, updated, the 14
// figures, the 12 details)
inline constexpr char kAddResult[] =
    "INSERT INTO RESULTADOS (CORRIDA, ORDEN, EMPLEADO, NOMBRE, PROC_ANTES, PORC_ANTES, "
    "PROC_MOSTRADO, PORC_MOSTRADO, PROC_NUEVO, PORC_NUEVO, ACTUALIZADO, BASE_TOTAL, OTROS_ING, "
    "PENSIONES, VIVIENDA, SALUD_PREP, DEPENDIENTES, BASE_SALUD, RENTAS_EXENTAS, BASE, SAL_EXENTO, "
    "BASE_GRAVABLE, BASE_MES, BASE_UVT, DIVISOR, VALOR_UVT, DED_BONOS, TOPE_OBLIG, "
    "TOPE_VIVIENDA, TOPE_SALUD, TOPE_DEPEND, TOPE_EXENTAS, FILA_TABLA, TASA, RESTA_UVT, "
    "SUMA_UVT, IMPUESTO_UVT) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?)";
// (run, order, employee, variable, added, value before, value, payroll code)
inline constexpr char kAddResultVariable[] =
    "INSERT INTO RESULTADOS_EMV (CORRIDA, ORDEN, EMPLEADO, VARIABLE, NUEVA, VALOR_ANTES, VALOR, "
    "COD_NOM) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// (run): the rows a run wrote before it was given other results
inline constexpr char kDropResults[] = "DELETE FROM RESULTADOS WHERE CORRIDA = ?";
inline constexpr char kDropResultVariables[] = "DELETE FROM RESULTADOS_EMV WHERE CORRIDA = ?";
inline constexpr char kAllChanges[] = "SELECT TABLA, EMPLEADO, N FROM CAMBIOS";
// (run, table, employee, count)
inline constexpr char kAddRunChange[] =
    "INSERT INTO CORRIDAS_CAMBIOS (CORRIDA, TABLA, EMPLEADO, N) VALUES (?, ?, ?, ?)";

// (run) -> the register row's state
inline constexpr char kRunState[] =
    "SELECT ID, SIMULACION, GUARDADA, APLICADA, APLICADA_POR, REVERTIDA, REVERTIDA_POR "
    "FROM CORRIDAS WHERE ID = ?";
// (run, run) The counters a simulation started from that are no longer the
// same: those of the data of no employee, and those of its employees.
inline constexpr char kChangedSince[] =
    "SELECT K.TABLA, K.EMPLEADO FROM CORRIDAS_CAMBIOS K LEFT JOIN CAMBIOS C "
    "ON C.TABLA = K.TABLA AND C.EMPLEADO = K.EMPLEADO "
    "WHERE K.CORRIDA = ? AND (C.N IS NULL OR C.N <> K.N) "
    "UNION "
    "SELECT C.TABLA, C.EMPLEADO FROM CAMBIOS C WHERE NOT EXISTS (SELECT 1 FROM CORRIDAS_CAMBIOS K "
    "WHERE K.CORRIDA = ? AND K.TABLA = C.TABLA AND K.EMPLEADO = C.EMPLEADO) "
    "AND (C.EMPLEADO = '' OR C.EMPLEADO IN (SELECT R.EMPLEADO FROM RESULTADOS R WHERE R.CORRIDA = "
    "? "
    "UNION SELECT V.EMPLEADO FROM RESULTADOS_EMV V WHERE V.CORRIDA = ?)) "
    "ORDER BY 2, 1";
// (run) the employee and variable writes of a run not put back yet, in order
inline constexpr char kRunUpdates[] =
    "SELECT EMPLEADO, PORC_ANTES, PROC_ANTES, PORC_NUEVO, PROC_NUEVO, ORDEN FROM RESULTADOS "
    "WHERE CORRIDA = ? AND ACTUALIZADO = 1 AND REVERTIDO = 0 ORDER BY ORDEN";
inline constexpr char kRunVariableWrites[] =
    "SELECT EMPLEADO, VARIABLE, NUEVA, VALOR_ANTES, VALOR, COD_NOM, ORDEN FROM RESULTADOS_EMV "
    "WHERE CORRIDA = ? AND REVERTIDO = 0 ORDER BY ORDEN";
// (run, order)
inline constexpr char kMarkResultReverted[] =
    "UPDATE RESULTADOS SET REVERTIDO = 1 WHERE CORRIDA = ? AND ORDEN = ?";
inline constexpr char kMarkVariableReverted[] =
    "UPDATE RESULTADOS_EMV SET REVERTIDO = 1 WHERE CORRIDA = ? AND ORDEN = ?";
// (percent, procedure, employee)
inline constexpr char kSetEmployeeValues[] =
    "UPDATE EMP SET PORC_RFTE = ?, PROCEDIMTO = ? WHERE EMPLEADO = ?";
inline constexpr char kRemoveVariable[] = "DELETE FROM EMV WHERE EMPLEADO = ? AND VARIABLE = ?";
// (stamp, user, run)
inline constexpr char kMarkApplied[] =
    "UPDATE CORRIDAS SET APLICADA = ?, APLICADA_POR = ? WHERE ID = ?";
inline constexpr char kMarkReverted[] =
    "UPDATE CORRIDAS SET REVERTIDA = ?, REVERTIDA_POR = ? WHERE ID = ?";
// (run x6) Employees of the run's changes not put back yet whose values a
// later run that counts (stored, not a simulation left unapplied) changed
// and did not put back, with the first such run.
inline constexpr char kChangedLater[] =
    "SELECT L.EMPLEADO, MIN(L.CORRIDA) FROM ("
    "SELECT R.EMPLEADO, R.CORRIDA FROM RESULTADOS R WHERE R.CORRIDA > ? AND R.ACTUALIZADO = 1 "
    "AND R.REVERTIDO = 0 "
    "UNION ALL SELECT V.EMPLEADO, V.CORRIDA FROM RESULTADOS_EMV V WHERE V.CORRIDA > ? "
    "AND V.REVERTIDO = 0) L JOIN CORRIDAS C ON C.ID = L.CORRIDA "
    "WHERE C.GUARDADA = 1 AND (C.SIMULACION = 0 OR C.APLICADA IS NOT NULL) "
    "AND L.EMPLEADO IN (SELECT EMPLEADO FROM RESULTADOS WHERE CORRIDA = ? AND ACTUALIZADO = 1 "
    "AND REVERTIDO = 0 UNION SELECT EMPLEADO FROM RESULTADOS_EMV WHERE CORRIDA = ? "
    "AND REVERTIDO = 0) "
    "GROUP BY L.EMPLEADO ORDER BY 1";

// (first start, user, user) The register, newest first; an empty first
// start or user does not filter.
inline constexpr char kListRuns[] =
    "SELECT ID, INICIO, FIN, USUARIO, CONCEPTO, PERIODO, MODO, SIMULACION, APLICADA, REVERTIDA, "
    "RESULTADO, PROCESADOS, GUARDADA FROM CORRIDAS WHERE INICIO >= ? AND (? = '' OR USUARIO = ?) "
    "ORDER BY ID DESC";
// (run, employee, employee)
inline constexpr char kListResults[] =
    "SELECT EMPLEADO, NOMBRE, PROC_ANTES, PORC_ANTES, PROC_NUEVO, PORC_NUEVO, ACTUALIZADO, "
    "PROC_MOSTRADO, PORC_MOSTRADO, BASE_TOTAL, BASE_GRAVABLE, BASE_UVT, DIVISOR FROM RESULTADOS "
    "WHERE CORRIDA = ? AND (? = '' OR EMPLEADO = ?) ORDER BY ORDEN";
// (run) -> (export name, whole content of a run stored before the pieces,
// whether it was)
inline constexpr char kRunExport[] =
    "SELECT ARCHIVO, CONTENIDO, CASE WHEN CONTENIDO IS NULL THEN 0 ELSE 1 END FROM CORRIDAS "
    "WHERE ID = ?";
// (run) -> (order, bytes) of each piece, in order
inline constexpr char kExportPieceSizes[] =
    "SELECT ORDEN, BYTES FROM KVPL3_SALIDAS WHERE CORRIDA = ? ORDER BY ORDEN";
// (run, order) -> (text)
inline constexpr char kExportPiece[] =
    "SELECT TEXTO FROM KVPL3_SALIDAS WHERE CORRIDA = ? AND ORDEN = ?";

}  // namespace kvpl3::store::sql
