-- A web-run user name with a folder separator would put the export file
-- outside the installation folder: refused, nothing written, no run.
.read ../../common.sql
INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES ('RF01', 'RetSemDenB', '12');
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('F1', 'GIL', 'ROSA', '2016-04-01', 'Q1', 'N1', '01', '2', 4.25, 0);
WITH RECURSIVE m(n, d) AS (SELECT 0, '2025-12-15' UNION ALL SELECT n + 1, date(d, '+1 month') FROM m WHERE n < 11)
INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) SELECT 'F1', 'SAL', d, 9500000 FROM m;
