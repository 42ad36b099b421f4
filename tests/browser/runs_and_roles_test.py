#!/usr/bin/env python3
"""The page's other paths in a real browser against a real `kvpl3 serve`:

- "Liquidar" asks first; cancelling starts nothing, confirming makes the run,
  which "Revertir" (after its own confirmation) puts back;
- an employee's name made of markup is shown as text, in the table and in
  the explanation, and nothing of it becomes an element of the page;
- the employees the run selected and skipped are listed with the reason
  the run's log gives;
- a run refused before it starts, and a run that fails, say why;
- a user with the role consulta can look but is offered neither Simular,
  Liquidar, Aplicar nor Revertir.

Usage: runs_and_roles_test.py KVPL3 WORKDIR COMMON_SQL
Exits 77 (skipped) when chromium, its driver or selenium is missing.
"""
import json
import shutil
import sqlite3
import sys
import tempfile
from pathlib import Path

from browser_support import (EC, WAIT, By, Command, Server, TimeoutException, WebDriverWait, check,
                             console_errors, failures, fill_run_form, finish, result_rows, sign_in,
                             start_browser, text_of, timed_out, visible, wait_until_finished)

kvpl3 = Command(sys.argv[1])
WORKDIR = Path(sys.argv[2]).resolve()
COMMON_SQL = Path(sys.argv[3])
FIXTURE_SQL = Path(__file__).with_name("skipped_and_markup.sql")

CLERK, CLERK_PASSWORD = "ana", "clave de prueba 2026"
VIEWER, VIEWER_PASSWORD = "luis", "otra clave de prueba"
CONCEPT, FROM, TO, YEAR = "RF01", "2025-12-01", "2026-11-30", "2026"
MARKUP_NAME = "<img src=x onerror=f()> <b>A"


def registered_runs(db):
    return json.loads(kvpl3("corridas", "--db", str(db), "--json").stdout)


def page_elements_from_names(driver):
    """Elements that only a name parsed as markup would have made."""
    return driver.execute_script(
        "return document.querySelectorAll('main img, main b, dialog img, dialog b').length")


def main():
    WORKDIR.mkdir(parents=True, exist_ok=True)
    tmp = Path(tempfile.mkdtemp(prefix="kvpl3-browser-"))
    server = None
    driver = None
    try:
        db = tmp / "nomina.db"
        installation = tmp / "instalacion"
        installation.mkdir()
        kvpl3("init", "--db", str(db))
        with sqlite3.connect(db) as connection:
            connection.executescript(COMMON_SQL.read_text(encoding="utf-8")
                                     + FIXTURE_SQL.read_text(encoding="utf-8"))
        kvpl3("usuario", "agregar", CLERK, "--rol", "liquidador", "--db", str(db),
              stdin=CLERK_PASSWORD + "\n")
        kvpl3("usuario", "agregar", VIEWER, "--rol", "consulta", "--db", str(db),
              stdin=VIEWER_PASSWORD + "\n")

        server = Server(kvpl3, db, installation)
        driver = start_browser(tmp)
        wait = WebDriverWait(driver, WAIT)
        driver.get(server.base + "/")
        # Had the name been taken as markup, its image would call this.
        driver.execute_script("window.f = () => { window.inyectado = true; };")
        sign_in(driver, CLERK, CLERK_PASSWORD)
        visible(driver, "aplicacion")
        fill_run_form(driver, CONCEPT, FROM, TO, YEAR)

        # Liquidar asks first: cancelling starts nothing.
        driver.find_element(By.ID, "boton-liquidar").click()
        dialog = visible(driver, "confirmacion")
        check("Liquidar" in dialog.text, f"la confirmación dice qué hará: {dialog.text!r}")
        driver.find_element(By.ID, "boton-cancelar").click()
        wait.until(EC.invisibility_of_element_located((By.ID, "confirmacion")))
        check(not driver.find_element(By.ID, "progreso").is_displayed(), "cancelar no empieza la corrida")
        check(registered_runs(db) == [], "cancelar no deja corrida en el registro")

        driver.find_element(By.ID, "boton-liquidar").click()
        visible(driver, "confirmacion")
        driver.find_element(By.ID, "boton-confirmar").click()
        visible(driver, "progreso")
        wait_until_finished(driver)
        check("Liquidación terminada" in text_of(driver, "progreso-estado"),
              f"la liquidación termina: {text_of(driver, 'progreso-estado')!r}")
        runs = registered_runs(db)
        check(len(runs) == 1 and not runs[0]["simulacion"], f"una corrida real en el registro: {runs}")

        # The markup name is text; the skipped employees have their reasons.
        visible(driver, "resultados")
        wait.until(lambda d: len(result_rows(d)) == 1)
        row = result_rows(driver)[0]
        check(row["empleado"] == "H1" and row["celdas"][1] == MARKUP_NAME,
              f"el nombre se muestra como texto: {row}")
        visible(driver, "omitidos")
        skipped = driver.execute_script("""
            return [...document.querySelectorAll('#cuerpo-omitidos tr')].map(
              (tr) => [...tr.cells].map((td) => td.textContent));""")
        by_code = {code: reason for code, reason in skipped}
        check(sorted(by_code) == ["C1", "LARGO-00000000000001X", "V2"],
              f"los tres empleados omitidos, con su código: {skipped}")
        check("tiene 21 caracteres" in by_code.get("LARGO-00000000000001X", ""),
              f"el código demasiado largo es el motivo: {by_code}")
        check("EMP:COD_NOM" in by_code.get("C1", ""), f"el código de nómina es el motivo de C1: {by_code}")
        check("ingresos" in by_code.get("V2", ""), f"la falta de ingresos es el motivo de V2: {by_code}")
        check(not driver.find_element(By.ID, "omitidos-sin-motivo").is_displayed(),
              "todos los omitidos tienen su motivo")

        driver.find_element(By.CSS_SELECTOR, "#cuerpo-resultados button[data-empleado='H1']").click()
        visible(driver, "empleado")
        check("<img src=x onerror=f()> <b>A" in text_of(driver, "titulo-empleado"),
              f"el título del empleado muestra el nombre como texto: {text_of(driver, 'titulo-empleado')!r}")
        check(page_elements_from_names(driver) == 0, "ningún nombre se volvió un elemento de la página")
        check(driver.execute_script("return window.inyectado === undefined"),
              "ningún nombre ejecutó código en la página")
        driver.find_element(By.ID, "boton-volver").click()
        visible(driver, "resultados")

        # Revertir, after its confirmation, puts back what the run changed.
        driver.find_element(By.ID, "boton-revertir").click()
        visible(driver, "confirmacion")
        check(driver.find_element(By.ID, "confirmacion-forzar").is_displayed(),
              "revertir ofrece forzar")
        driver.find_element(By.ID, "boton-confirmar").click()
        wait.until(lambda d: "revertida" in text_of(d, "mensaje"))
        runs = registered_runs(db)
        check(runs and runs[0]["revertida"] is not None, f"la corrida quedó revertida: {runs}")
        with sqlite3.connect(db) as connection:
            stored = connection.execute("SELECT PORC_RFTE FROM EMP WHERE EMPLEADO = 'H1'").fetchone()
        check(stored and stored[0] == 2.5, f"H1 vuelve a su 2.5 anterior: {stored}")
        wait.until(lambda d: not d.find_element(By.ID, "boton-revertir").is_displayed())

        # A run refused before it starts says why beside the form.
        fill_run_form(driver, CONCEPT, "2026-12-01", TO, YEAR)
        driver.find_element(By.ID, "boton-simular").click()
        refused = visible(driver, "corrida-error")
        check("2026-12-01" in refused.text and "posterior" in refused.text,
              f"desde después de hasta se rechaza con el motivo: {refused.text!r}")
        check(len(registered_runs(db)) == 1, "una corrida rechazada no queda en el registro")

        # A run that fails shows its outcome and reason, and no results.
        fill_run_form(driver, CONCEPT, FROM, TO, YEAR, "EMP.NO_EXISTE = 1")
        driver.find_element(By.ID, "boton-simular").click()
        wait_until_finished(driver)
        outcome = driver.find_element(By.ID, "progreso-resultado")
        check("Simulación fallida" in text_of(driver, "progreso-estado"),
              f"la simulación falla: {text_of(driver, 'progreso-estado')!r}")
        check("SELECCION RECHAZADA" in outcome.text and "NO_EXISTE" in outcome.text
              and "error" in outcome.get_attribute("class"),
              f"el resultado y el motivo se muestran como error: {outcome.text!r}")
        check(not driver.find_element(By.ID, "resultados").is_displayed(),
              "una corrida fallida no muestra resultados")
        check(not driver.find_element(By.ID, "aviso").is_displayed(),
              f"ni un aviso de más: {text_of(driver, 'aviso')!r}")

        # A consulta user looks only.
        driver.find_element(By.ID, "boton-salir").click()
        sign_in(driver, VIEWER, VIEWER_PASSWORD)
        visible(driver, "aplicacion")
        check(text_of(driver, "usuario-rol") == "consulta", "la cabecera muestra el rol")
        check(not driver.find_element(By.ID, "boton-simular").is_enabled()
              and not driver.find_element(By.ID, "boton-liquidar").is_enabled(),
              "consulta no puede simular ni liquidar")
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#cuerpo-historial tr"))
        actions = [b.text for b in driver.find_elements(By.CSS_SELECTOR, "#cuerpo-historial button")]
        check(actions and set(actions) == {"Ver resultados"}, f"consulta solo ve los resultados: {actions}")
        driver.find_element(By.CSS_SELECTOR,
                            "#cuerpo-historial tr[data-corrida='1'] button[data-accion='ver']").click()
        visible(driver, "resultados")
        wait.until(lambda d: len(result_rows(d)) == 1)
        check(not driver.find_element(By.ID, "boton-aplicar").is_displayed()
              and not driver.find_element(By.ID, "boton-revertir").is_displayed(),
              "consulta no ve Aplicar ni Revertir")
        check(page_elements_from_names(driver) == 0, "tampoco al volver a la tabla")

        errors = console_errors(driver, ["/api/trabajos - Failed to load resource: the server responded "
                                         "with a status of 400"])
        check(not errors, f"la consola del navegador no muestra errores: {errors}")
    except TimeoutException as e:
        timed_out(e, driver, WORKDIR)
    finally:
        if driver:
            driver.quit()
        if server:
            output = server.stop()
            if failures:
                print("Salida de kvpl3 serve:\n" + output)
        shutil.rmtree(tmp, ignore_errors=True)
    return finish("liquidar, revertir, los omitidos, los nombres y el rol consulta se ven bien")


if __name__ == "__main__":
    sys.exit(main())
