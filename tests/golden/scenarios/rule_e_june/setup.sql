-- Procedure-1 rule "E" in a run whose period starts in June: the
-- procedure-1 employee is shown with 0 and procedure 1 and not updated
-- (RetSinActEMP becomes "S"); the procedure-2 employee is updated. Traced.
.read ../../common.sql
INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES
  ('RF01', 'RetDebug', '1'),
  ('RF01', 'RetSemDenB', '12'),
  ('RF01', 'RetSemPm1Ps4', 'E');
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('J1', 'ARCE', 'NORA', '2012-01-10', 'Q1', 'N1', '01', '1', 3, 0),
  ('J2', 'BERNAL', 'TOMAS', '2012-01-10', 'Q1', 'N1', '01', '2', 3, 0);
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-06-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR)
  SELECT 'J1', 'SAL', d, 14000000 FROM m UNION ALL SELECT 'J2', 'SAL', d, 14000000 FROM m;
