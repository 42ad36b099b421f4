-- RetSinActEMP "v": the employee with income is shown, exported and counted
-- but not updated; the one without income is skipped with the always-written
-- lines ("DEVENGADOS AL FINAL 0", "Empleado sin acumulado ", the error line)
-- and gets no export line. Trace off.
.read ../../common.sql
INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES
  ('RF01', 'RetSemDenB', '12'),
  ('RF01', 'RetSinActEMP', 'v');
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('V1', 'CANO', 'LIDA', '2016-04-01', 'Q1', 'N1', '01', '2', 4.25, 0),
  ('V2', 'DAZA', 'PIO', '2016-04-01', 'Q1', 'N1', '01', '2', 1.75, 0);
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'V1', 'SAL', d, 9500000 FROM m;
