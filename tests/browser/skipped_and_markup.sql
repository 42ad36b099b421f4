-- A small payroll for the page's own cases (on top of tests/golden/common.sql):
-- H1's name is markup, which the page must show as text; the three others
-- are selected but skipped, each for a reason the run writes in its log: a
-- code longer than its field, a payroll code longer than its field, and no
-- income in the period.
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('H1', '<img src=x onerror=f()>', '<b>A', '2010-03-01', 'Q1', 'N1', '01', '2', 2.5, 0),
  ('LARGO-00000000000001X', 'TORO', 'IVAN', '2010-03-01', 'Q1', 'N1', '01', '2', 1.5, 0),
  ('C1', 'URIBE', 'OLGA', '2010-03-01', 'Q1', 'NOMINA-0000000000001X', '01', '2', 3.5, 0),
  ('V2', 'DAZA', 'PIO', '2016-04-01', 'Q1', 'N1', '01', '2', 1.75, 0);
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR)
  SELECT 'H1', 'SAL', d, 12000000 FROM m
  UNION ALL SELECT 'LARGO-00000000000001X', 'SAL', d, 2000000 FROM m
  UNION ALL SELECT 'C1', 'SAL', d, 2000000 FROM m;
