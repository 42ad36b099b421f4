-- RetDebugEmp names the third of four employees, all stopped by PRf:NPAG "S":
-- the switch is on for the first (from the run start) and the fourth (left on
-- by the third), and every line after the first gate only for the third.
INSERT INTO PARAM_TRIB (NOMBRE, ANO, VALOR) VALUES ('UVT', 2026, 52374);
INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES
  ('RF01', 'RetDebug', '0'),
  ('RF01', 'RetDebugEmp', 'E003'),
  ('RF01', 'PRf:NPAG', 'S');
INSERT INTO TNM (TNMLLAVE, NOMBRE) VALUES ('Q1', 'Quincenal');
INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST) VALUES
  ('E001', 'GOMEZ', 'LUIS', '2019-03-01', 'Q1', 'N1', '01', '2', 4.5, 0),
  ('E002', 'RUIZ', 'MARTA', '2018-07-16', 'Q1', 'N1', '01', '2', 0, 0),
  ('E003', 'PEREZ', 'ANA', '2020-01-01', 'Q1', 'N1', '01', '2', 1.25, 0),
  ('E004', 'DIAZ', 'JUAN', '2021-05-31', 'Q1', 'N1', '01', '2', 0, 0);
