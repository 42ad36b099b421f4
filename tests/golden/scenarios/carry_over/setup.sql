-- Values the first employee leaves in the working record: the bonus is
-- divided by Denom_3 (RetTipDivTik "3"), which only the health step computes,
-- so the first employee divides by 0 (no deduction) and the second by the
-- first one's 12. Line 6 of the denominators shows 0, then 12. Traced.
.read ../../common.sql
INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES
  ('RF01', 'RetDebug', '1'),
  ('RF01', 'RetSemDenB', '12'),
  ('RF01', 'RetAgTik', 'BONO'),
  ('RF01', 'RetTipDivTik', '3'),
  ('RF01', 'PrfAgrup_Cpt_Sl', 'SALU');
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('C1', 'ESPINOSA', 'GLORIA', '2014-09-01', 'Q1', 'N1', '01', '2', 5, 0),
  ('C2', 'FORERO', 'HUGO', '2014-09-01', 'Q1', 'N1', '01', '2', 5, 0);
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'C1', 'SAL', d, 10000000 FROM m;
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'C2', 'SAL', d, 10000000 FROM m;
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'C1', 'BON', d, 600000 FROM m;
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'C2', 'BON', d, 600000 FROM m;
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'C1', 'SLD', d, 400000 FROM m;
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'C2', 'SLD', d, 400000 FROM m;
