-- Trace on; every employee is stopped by a gate: hired on the period's last
-- day (gate 1), procedure 1 under rule "s" (gate 3, upper-cased to "S"), too
-- few days in the period (gate 4, RteTopDias 180). Nobody is processed.
INSERT INTO PARAM_TRIB (NOMBRE, ANO, VALOR) VALUES ('UVT', 2026, 52374);
INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES
  ('RF01', 'RetDebug', '1'),
  ('RF01', 'RetSemPm1Ps4', 's'),
  ('RF01', 'RteTopDias', '180'),
  ('RF01', 'PRf:NPAG', 's'),
  ('RF01', 'RetSinActEMP', 'V');
INSERT INTO TNM (TNMLLAVE, NOMBRE) VALUES ('Q1', 'Quincenal');
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('E001', 'GOMEZ', 'LUIS', '2026-11-30', 'Q1', 'N1', '01', '2', 4.5, 0),
  ('E002', 'RUIZ', 'MARTA', '2018-07-16', 'Q1', 'N1', '01', '1', 3.1, 0),
  ('E003', 'PEREZ', 'ANA', '2026-08-15', 'Q1', 'N1', '01', '2', 1.25, 0);
