-- Procedure-1 rule "A" with RettopProc1 0 (taken as 360): 359 counted days
-- keep the record (shown 0, procedure 1), 360 days update it with the
-- calculated percentage (procedure 2), a long seniority with a percentage of
-- 0 is still updated (0, procedure 2 stored, 1 shown); a procedure-2
-- employee is updated as usual.
.read ../../common.sql
INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES
  ('RF01', 'RetSemDenB', '12'),
  ('RF01', 'RetSemPm1Ps4', 'A'),
  ('RF01', 'RettopProc1', '0');
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('A1', 'SIERRA', 'ELSA', '2025-12-02', 'Q1', 'N1', '01', '1', 2.5, 0),
  ('A2', 'TORO', 'IVAN', '2025-12-01', 'Q1', 'N1', '01', '1', 2.5, 0),
  ('A3', 'URIBE', 'OLGA', '2010-03-01', 'Q1', 'N1', '01', '1', 2.5, 0),
  ('A4', 'VELEZ', 'RAUL', '2010-03-01', 'Q1', 'N1', '01', '2', 2.5, 0);
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'A1', 'SAL', d, 12000000 FROM m;
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'A2', 'SAL', d, 12000000 FROM m;
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'A3', 'SAL', d, 2000000 FROM m;
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'A4', 'SAL', d, 12000000 FROM m;
