-- The caps of current law switched on for a year-long period (Denom 12,
-- UVT 2026 = 52,374): the 25 % exempt income at 790 UVT a year (art. 206
-- num. 10 E.T.) and exempt income plus deductions at 40 % of the income net
-- of non-taxed income, never above 1,340 UVT a year (art. 336 E.T.), both as
-- modified by Ley 2277 de 2022. Voluntary pension contributions (concept
-- VOL) are part of the pension and AFC group and named apart by RetSemVol.
-- The trace follows E3.
--
-- E1, salary 5,000,000 a month: income 60,000,000, mandatory pension and
--   health 2,400,000 each; exempt 25 % of 55,200,000 = 13,800,000, below
--   the 40 % share of 22,080,000: nothing is capped, as without the rules.
-- E2, salary 12,000,000: income 144,000,000, pension and health 5,760,000
--   each, housing 1,500,000 a month (18,000,000), prepaid health 500,000
--   (6,000,000), dependants 10 % of the income (14,400,000). Exempt 25 % of
--   94,080,000 = 23,520,000. Net income 132,480,000, 40 % = 52,992,000;
--   items 61,920,000 exceed it by 8,928,000: the exempt income becomes
--   14,592,000 and the taxable base 79,488,000 instead of 70,560,000.
-- E3, salary 40,000,000: income 480,000,000, mandatory pension 16,800,000,
--   voluntary 30,000,000 (pension and AFC total 46,800,000), health
--   16,800,000, housing 18,000,000, prepaid health 6,000,000, dependants at
--   their cap of 32 UVT a month (20,111,616). Exempt 25 % of 372,288,384 =
--   93,072,096, capped at 790 × 52,374 = 41,375,460. Net income
--   446,400,000, 40 % = 178,560,000: the absolute cap 1,340 × 52,374 =
--   70,181,160 is smaller. Items 115,487,076 exceed it by 45,305,916: the
--   exempt income falls to 0, the voluntary part to 26,069,544 (pension and
--   AFC total 42,869,544), and the taxable base is 376,218,840 instead of
--   279,216,288.
.read ../../common.sql
UPDATE PRF SET N_VAR_TRAB = 1, VRB_SLD = 2;
INSERT INTO AGRUPACION (GRUPO, CONCEPTO) VALUES ('PENS', 'VOL'), ('VOLU', 'VOL');
INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES
  ('RF01', 'RetDebugEmp', 'E3'),
  ('RF01', 'RetSemDenB', '12'),
  ('RF01', 'RetSemPen', 'PENS'),
  ('RF01', 'PrfAgrup_Cpt_Sl', 'SALU'),
  ('RF01', 'PRF:Vrb_Dep', '3'),
  ('RF01', 'RetTopExnUVT', '790'),
  ('RF01', 'RetTopGlbPor', '40'),
  ('RF01', 'RetTopGlbUVT', '1340'),
  ('RF01', 'RetSemVol', 'VOLU');
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('E1', 'ROJAS', 'ANA', '2014-09-01', 'Q1', 'N1', '01', '2', 0, 0),
  ('E2', 'SUAREZ', 'BEATRIZ', '2014-09-01', 'Q1', 'N1', '01', '2', 0, 0),
  ('E3', 'TORRES', 'CAMILO', '2014-09-01', 'Q1', 'N1', '01', '2', 0, 0);
INSERT INTO VARTRAB (EMPLEADO, NUMERO, VALOR) VALUES
  ('E2', 1, 1500000), ('E2', 2, 500000), ('E2', 3, 1),
  ('E3', 1, 1500000), ('E3', 2, 500000), ('E3', 3, 1);
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11),
  monthly(EMPLEADO, CONCEPTO, VALOR) AS (VALUES
    ('E1', 'SAL', 5000000), ('E1', 'PEN', 200000), ('E1', 'SLD', 200000),
    ('E2', 'SAL', 12000000), ('E2', 'PEN', 480000), ('E2', 'SLD', 480000),
    ('E3', 'SAL', 40000000), ('E3', 'PEN', 1400000), ('E3', 'VOL', 2500000),
    ('E3', 'SLD', 1400000))
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR)
  SELECT EMPLEADO, CONCEPTO, d, VALOR FROM monthly, m;
