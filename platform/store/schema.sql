-- The kvpl3 database: one schema for every store.
--
-- The text between braces is a dialect token that each store replaces with
-- its own spelling before it runs the script:
--   {CODE}    a text code; codes are compared after removing trailing blanks
--   {TEXT}    free text, compared exactly
--   {DATE}    a date as ISO text YYYY-MM-DD (empty or NULL: no date)
--   {STAMP}   a date and time as ISO text YYYY-MM-DD HH:MM:SS
--   {REAL}    an 8-byte floating-point number
--   {INT}     a whole number
--   {ID}      a whole-number primary key that the database numbers itself
--   {OPTIONS} what the dialect puts after a table's closing parenthesis
-- Statements are separated by a semicolon at the end of a line.

-- Employees. ESTADO ' ' and IND_P_LIQ other than '0' make an employee
-- selectable for the calculation.
CREATE TABLE EMP (
  EMPLEADO     {CODE} PRIMARY KEY,
  APELLIDOS    {TEXT},
  NOMBRES      {TEXT},
  F_ANTIGUEDAD {DATE},
  TIPO_NOM     {CODE},
  COD_NOM      {CODE},
  REL_LABORAL  {CODE},
  PROCEDIMTO   {CODE},
  PORC_RFTE    {REAL},
  FACT_PREST   {REAL},
  ESTADO       {CODE} DEFAULT ' ',
  IND_P_LIQ    {CODE} DEFAULT '1'
){OPTIONS};

-- The policy record: the calculation uses the first row.
CREATE TABLE PRF (
  CLASE_TIMP {CODE},
  N_VAR_TRAB {INT},
  VRB_SLD    {INT},
  PRC_OBL    {REAL},
  EXN_SEM    {REAL}
){OPTIONS};

-- Policy settings by concept and key (the key is compared exactly).
CREATE TABLE POLITICA (
  CONCEPTO {CODE} NOT NULL,
  CLAVE    {TEXT} NOT NULL,
  VALOR    {TEXT},
  PRIMARY KEY (CONCEPTO, CLAVE)
){OPTIONS};

-- Amounts paid, one row per employee, concept and payment date.
CREATE TABLE PAGOS (
  EMPLEADO {CODE} NOT NULL,
  CONCEPTO {CODE} NOT NULL,
  FECHA    {DATE},
  VALOR    {REAL}
){OPTIONS};

-- An accumulation reads only the employee's rows of the group's concepts in
-- its date range, from the index alone (it holds the amount too).
CREATE INDEX PAGOS_EMPLEADO ON PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR);

-- Concept groups.
CREATE TABLE AGRUPACION (
  GRUPO    {CODE} NOT NULL,
  CONCEPTO {CODE} NOT NULL,
  PRIMARY KEY (GRUPO, CONCEPTO)
){OPTIONS};

-- Absence days, one row per employee, concept, kind and date.
CREATE TABLE AUSENCIAS (
  EMPLEADO {CODE} NOT NULL,
  CONCEPTO {CODE} NOT NULL,
  TIPO     {CODE},
  FECHA    {DATE},
  DIAS     {REAL}
){OPTIONS};

CREATE INDEX AUSENCIAS_EMPLEADO ON AUSENCIAS (EMPLEADO, CONCEPTO, FECHA, TIPO, DIAS);

-- Worker variables that the employee declared (prepaid health, housing,
-- dependants, ...), by variable number.
CREATE TABLE VARTRAB (
  EMPLEADO {CODE} NOT NULL,
  NUMERO   {INT} NOT NULL,
  VALOR    {REAL},
  PRIMARY KEY (EMPLEADO, NUMERO)
){OPTIONS};

-- Tax parameters by name and year ("UVT").
CREATE TABLE PARAM_TRIB (
  NOMBRE {CODE} NOT NULL,
  ANO    {INT} NOT NULL,
  VALOR  {REAL},
  PRIMARY KEY (NOMBRE, ANO)
){OPTIONS};

-- The progressive tax table by class: a base in UVT above DESDE and up to
-- HASTA (NULL: no upper end) pays TASA percent of the UVT above RESTA_UVT,
-- plus SUMA_UVT.
CREATE TABLE TABLA_IMP (
  CLASE     {CODE} NOT NULL,
  DESDE     {REAL} NOT NULL,
  HASTA     {REAL},
  TASA      {REAL},
  RESTA_UVT {REAL},
  SUMA_UVT  {REAL}
){OPTIONS};

CREATE INDEX TABLA_IMP_CLASE ON TABLA_IMP (CLASE, DESDE);

-- The system values: minimum wages and the integral-salary relation (one row).
CREATE TABLE VSY (
  SAL_MIN_LEGA {REAL},
  SAL_MIN_EMPR {REAL},
  SAL_MIN_CONV {REAL},
  PORC_SAL_INT {REAL},
  REL_SALIN    {CODE}
){OPTIONS};

-- Payroll types.
CREATE TABLE TNM (
  TNMLLAVE {CODE} PRIMARY KEY,
  NOMBRE   {TEXT}
){OPTIONS};

-- Employee variables written by the calculation.
CREATE TABLE EMV (
  EMPLEADO {CODE} NOT NULL,
  VARIABLE {CODE} NOT NULL,
  VALOR    {TEXT},
  COD_NOM  {CODE},
  PRIMARY KEY (EMPLEADO, VARIABLE)
){OPTIONS};

-- The run register: one row per call of the calculation, written when the
-- call ends. MODO is 'web' or 'interactiva'; RESULTADO says how it ended.
CREATE TABLE CORRIDAS (
  ID         {ID},
  INICIO     {STAMP},
  FIN        {STAMP},
  USUARIO    {TEXT},
  CONCEPTO   {CODE},
  PERIODO    {TEXT},
  MODO       {TEXT},
  PROCESADOS {INT},
  RESULTADO  {TEXT}
){OPTIONS};

-- The log: one row per line, in the order written.
CREATE TABLE RRU (
  ID      {ID},
  CORRIDA {INT} NOT NULL,
  LINEA   {TEXT}
){OPTIONS};

CREATE INDEX RRU_CORRIDA ON RRU (CORRIDA, ID);
