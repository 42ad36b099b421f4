-- A check from outside: 12 months at 20,000,000 with a June of 30,000,000
-- (250,000,000 in all), pension and solidarity contributions of 1,000,000 a
-- month, mandatory health of 800,000 a month, an exempt cap configured at
-- 3,447,780.42 a month, Denom_1 13, Denom_4 12, UVT 52,374: 274.69 UVT and
-- 16.35%. Traced, with the health average written to an employee variable.
.read ../../common.sql
INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES
  ('RF01', 'RetDebug', '1'),
  ('RF01', 'RetSemPen', 'PENS'),
  ('RF01', 'PrfAgrup_Cpt_Sl', 'SALU'),
  ('RF01', 'Prf:VaribSldObl', 'SALUD_OBL'),
  ('RF01', 'RetSemDenB', '13'),
  ('RF01', 'RetSemDenP', '12'),
  ('RF01', 'RetSemDenS', '12'),
  ('RF01', 'RetSemDenD', '12'),
  ('RF01', 'RetTopeExn', '34477.8042');
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('E100', 'MONTOYA ARIAS', 'CLARA INES', '2015-02-01', 'Q1', 'N1', '01', '2', 15.2, 0);
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-20' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR)
  SELECT 'E100', 'SAL', d, CASE WHEN d = '2026-06-20' THEN 30000000 ELSE 20000000 END FROM m
  UNION ALL SELECT 'E100', 'PEN', d, 800000 FROM m
  UNION ALL SELECT 'E100', 'FSP', d, 200000 FROM m
  UNION ALL SELECT 'E100', 'SLD', d, 800000 FROM m;
