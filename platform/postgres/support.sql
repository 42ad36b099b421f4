-- Objects that the PostgreSQL store adds to the kvpl3 schema.
-- Statements are separated by a semicolon at the end of a line.

-- The role the employee filter runs as: it can read EMP and nothing else
-- of the database (roles belong to the whole server; one serves every
-- kvpl3 database of it).
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'kvpl3_filtro') THEN
    CREATE ROLE kvpl3_filtro NOLOGIN NOINHERIT;
  END IF;
EXCEPTION WHEN duplicate_object OR unique_violation THEN
  -- another database's kvpl3 init created it at the same moment
  NULL;
END
$$;

DO $$
BEGIN
  IF NOT pg_has_role(current_user, 'kvpl3_filtro', 'MEMBER') THEN
    EXECUTE format('GRANT kvpl3_filtro TO %I', current_user);
  END IF;
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO kvpl3_filtro', current_schema());
END
$$;

GRANT SELECT ON EMP TO kvpl3_filtro;

-- The order in which employees were added. A selection without an ORDER
-- BY of its own visits the employees in this order, whatever the run's
-- updates did to the rows' places in the table (a file database keeps
-- that order by itself).
CREATE TABLE KVPL3_ORDEN_EMP (
  EMPLEADO bpchar COLLATE "C" PRIMARY KEY,
  ORDEN    bigint GENERATED ALWAYS AS IDENTITY
);

CREATE FUNCTION kvpl3_orden_emp() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    DELETE FROM KVPL3_ORDEN_EMP WHERE EMPLEADO = OLD.EMPLEADO;
    RETURN OLD;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    UPDATE KVPL3_ORDEN_EMP SET EMPLEADO = NEW.EMPLEADO WHERE EMPLEADO = OLD.EMPLEADO;
    RETURN NEW;
  END IF;
  INSERT INTO KVPL3_ORDEN_EMP (EMPLEADO) VALUES (NEW.EMPLEADO);
  RETURN NEW;
END
$$;

CREATE TRIGGER KVPL3_ORDEN_EMP_ALTA AFTER INSERT ON EMP
  FOR EACH ROW EXECUTE FUNCTION kvpl3_orden_emp();

CREATE TRIGGER KVPL3_ORDEN_EMP_BAJA AFTER DELETE ON EMP
  FOR EACH ROW EXECUTE FUNCTION kvpl3_orden_emp();

CREATE TRIGGER KVPL3_ORDEN_EMP_CLAVE AFTER UPDATE OF EMPLEADO ON EMP
  FOR EACH ROW WHEN (OLD.EMPLEADO IS DISTINCT FROM NEW.EMPLEADO)
  EXECUTE FUNCTION kvpl3_orden_emp();

-- Every run rewrites the EMP row of each employee it updates (PORC_RFTE,
-- PROCEDIMTO) and their change counters in CAMBIOS (those of EMP and EMV),
-- and a later run the employee's EMV rows. With each page of these tables
-- filled to less than half, the row's next version finds room on the row's
-- own page: the server writes it there without a new index entry (a
-- heap-only update), instead of at the end of the table with an entry in
-- every index. The versions a finished run left behind are reclaimed on
-- the page as the next run reads it, all but a line pointer of four bytes
-- a row, which is why half is not quite enough. The tables take a little
-- more than twice the room.
ALTER TABLE EMP SET (fillfactor = 45);
ALTER TABLE EMV SET (fillfactor = 45);
ALTER TABLE CAMBIOS SET (fillfactor = 45);
