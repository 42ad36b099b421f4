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
-- and, written between braces at the end of this file (the name, a blank,
-- a table):
--   CHANGE_FUNCTIONS       what the change triggers need first
--   CHANGES_EMPLOYEE T     triggers that count every change of table T's rows
--                          in CAMBIOS under the employee of the row
--   CHANGES_TABLE T        triggers that count every change of table T in
--                          CAMBIOS under no employee ('')
--   CHANGES_ROWS T         the same for rows added to or removed from T only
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
-- SIMULACION is 1 for a run whose writes to EMP and EMV were not applied;
-- GUARDADA is 1 for a run whose results were stored (a run that failed
-- keeps only this row and its log). APLICADA and REVERTIDA say when and by
-- whom a simulation was applied or a run's changes were put back.
-- ARCHIVO and CONTENIDO are the run's export file as it was written.
CREATE TABLE CORRIDAS (
  ID            {ID},
  INICIO        {STAMP},
  FIN           {STAMP},
  USUARIO       {TEXT},
  CONCEPTO      {CODE},
  PERIODO       {TEXT},
  MODO          {TEXT},
  PROCESADOS    {INT},
  RESULTADO     {TEXT},
  SIMULACION    {INT} DEFAULT 0,
  GUARDADA      {INT} DEFAULT 0,
  APLICADA      {STAMP},
  APLICADA_POR  {TEXT},
  REVERTIDA     {STAMP},
  REVERTIDA_POR {TEXT},
  ARCHIVO       {TEXT},
  CONTENIDO     {TEXT}
){OPTIONS};

-- The log: one row per line, in the order written.
CREATE TABLE RRU (
  ID      {ID},
  CORRIDA {INT} NOT NULL,
  LINEA   {TEXT}
){OPTIONS};

CREATE INDEX RRU_CORRIDA ON RRU (CORRIDA, ID);

-- A stored run's results: one row per employee that reached the output
-- step, in the order the run reached them. PROC_ANTES and PORC_ANTES are the
-- employee's values before the run; PROC_MOSTRADO and PORC_MOSTRADO what
-- its lines showed; PROC_NUEVO and PORC_NUEVO what the run stored (or, in a
-- simulation, would store), equal to the values before when ACTUALIZADO is
-- 0. The figures are the export line's, as numbers. REVERTIDO is 1 once
-- the row's change was put back (a revert may leave out employees that a
-- later run changed; its register row is marked REVERTIDA only when no
-- row is left).
CREATE TABLE RESULTADOS (
  CORRIDA        {INT} NOT NULL,
  ORDEN          {INT} NOT NULL,
  EMPLEADO       {CODE} NOT NULL,
  NOMBRE         {TEXT},
  PROC_ANTES     {CODE},
  PORC_ANTES     {REAL},
  PROC_MOSTRADO  {CODE},
  PORC_MOSTRADO  {REAL},
  PROC_NUEVO     {CODE},
  PORC_NUEVO     {REAL},
  ACTUALIZADO    {INT},
  REVERTIDO      {INT} DEFAULT 0,
  BASE_TOTAL     {REAL},
  OTROS_ING      {REAL},
  PENSIONES      {REAL},
  VIVIENDA       {REAL},
  SALUD_PREP     {REAL},
  DEPENDIENTES   {REAL},
  BASE_SALUD     {REAL},
  RENTAS_EXENTAS {REAL},
  BASE           {REAL},
  SAL_EXENTO     {REAL},
  BASE_GRAVABLE  {REAL},
  BASE_MES       {REAL},
  BASE_UVT       {REAL},
  DIVISOR        {REAL},
  VALOR_UVT      {REAL},
  DED_BONOS      {REAL},
  TOPE_OBLIG     {REAL},
  TOPE_VIVIENDA  {REAL},
  TOPE_SALUD     {REAL},
  TOPE_DEPEND    {REAL},
  TOPE_EXENTAS   {REAL},
  FILA_TABLA     {INT},
  TASA           {REAL},
  RESTA_UVT      {REAL},
  SUMA_UVT       {REAL},
  IMPUESTO_UVT   {REAL},
  PRIMARY KEY (CORRIDA, ORDEN)
){OPTIONS};

CREATE INDEX RESULTADOS_EMPLEADO ON RESULTADOS (EMPLEADO, CORRIDA);

-- Every worker-variable value a stored run wrote, in order: the value it
-- replaced (NUEVA 1: the run added the variable) and the value written.
CREATE TABLE RESULTADOS_EMV (
  CORRIDA     {INT} NOT NULL,
  ORDEN       {INT} NOT NULL,
  EMPLEADO    {CODE} NOT NULL,
  VARIABLE    {CODE} NOT NULL,
  NUEVA       {INT},
  VALOR_ANTES {TEXT},
  VALOR       {TEXT},
  COD_NOM     {CODE},
  REVERTIDO   {INT} DEFAULT 0,
  PRIMARY KEY (CORRIDA, ORDEN)
){OPTIONS};

CREATE INDEX RESULTADOS_EMV_EMPLEADO ON RESULTADOS_EMV (EMPLEADO, CORRIDA);

-- Change counters of the data a run reads, by table and employee (''
-- for a table that is not the employee's): the triggers below add one at
-- every change. A simulation keeps the counters it started from in
-- CORRIDAS_CAMBIOS, and is applied only while they are the same.
CREATE TABLE CAMBIOS (
  TABLA    {CODE} NOT NULL,
  EMPLEADO {CODE} NOT NULL,
  N        {INT} NOT NULL,
  PRIMARY KEY (TABLA, EMPLEADO)
){OPTIONS};

CREATE TABLE CORRIDAS_CAMBIOS (
  CORRIDA  {INT} NOT NULL,
  TABLA    {CODE} NOT NULL,
  EMPLEADO {CODE} NOT NULL,
  N        {INT} NOT NULL,
  PRIMARY KEY (CORRIDA, TABLA, EMPLEADO)
){OPTIONS};

{CHANGE_FUNCTIONS}
{CHANGES_EMPLOYEE EMP}
{CHANGES_ROWS EMP}
{CHANGES_EMPLOYEE PAGOS}
{CHANGES_EMPLOYEE AUSENCIAS}
{CHANGES_EMPLOYEE VARTRAB}
{CHANGES_EMPLOYEE EMV}
{CHANGES_TABLE PRF}
{CHANGES_TABLE POLITICA}
{CHANGES_TABLE AGRUPACION}
{CHANGES_TABLE PARAM_TRIB}
{CHANGES_TABLE TABLA_IMP}
{CHANGES_TABLE VSY}
{CHANGES_TABLE TNM}
