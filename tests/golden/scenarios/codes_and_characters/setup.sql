-- Codes that do not fit their fields and texts that would break the export.
-- GEMELO-0000000000001 has 20 characters and its own payments; the 21-
-- character GEMELO-0000000000001X must not be read or updated as its twin:
-- it is skipped with a line that names its whole code, and so is C1, whose
-- payroll code has 21 characters. B1, B|2 and B<tab>3 are calculated, and
-- every '|', line break, control character and invalid UTF-8 byte of their
-- exported texts is written as a blank, with a line per column that lost
-- one (the line shows the code with its control characters made visible).
.read ../../common.sql
INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES ('RF01', 'RetSemDenB', '12');
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('GEMELO-0000000000001', 'SIERRA', 'ELSA', '2010-03-01', 'Q1', 'N1', '01', '2', 2.5, 0),
  ('GEMELO-0000000000001X', 'TORO', 'IVAN', '2010-03-01', 'Q1', 'N1', '01', '2', 1.5, 0),
  ('C1', 'URIBE', 'OLGA', '2010-03-01', 'Q1', 'NOMINA-0000000000001X', '01', '2', 3.5, 0),
  ('B1', 'ROJAS|PAZ', 'ANA' || char(10) || 'LUZ' || char(13, 27), '2010-03-01', 'Q1', 'N1', '01', char(7), 4.5, 0),
  ('B|2', CAST(X'4C55FF5A' AS TEXT), 'JOSE', '2010-03-01', 'Q1', 'N1', '01', '2', 5.5, 0),
  ('B' || char(9) || '3', 'MORA', 'LUIS', '2010-03-01', 'Q1', 'N1', '01', '2', 6.5, 0);
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR)
  SELECT 'GEMELO-0000000000001', 'SAL', d, 12000000 FROM m
  UNION ALL SELECT 'GEMELO-0000000000001X', 'SAL', d, 2000000 FROM m
  UNION ALL SELECT 'C1', 'SAL', d, 2000000 FROM m
  UNION ALL SELECT 'B1', 'SAL', d, 12000000 FROM m
  UNION ALL SELECT 'B|2', 'SAL', d, 2000000 FROM m
  UNION ALL SELECT 'B' || char(9) || '3', 'SAL', d, 2000000 FROM m;
