#!/usr/bin/env python3
"""The web page in a real browser (Debian's chromium, headless, through
chromium-driver and python3-selenium) against a real `kvpl3 serve`.

On a fresh demo database with a user made by `kvpl3 usuario agregar`, the
clerk signs in, simulates the demo run, watches the progress bar reach the
end, finds E0002 at 10,43 % in the results, sorts and searches the table,
reads E0002's explanation (and the traced E0007's trace lines), applies the
simulation, downloads its '|' export file, its CSV and its workbook, and
signs out. The downloaded '|' file must be byte for byte the file `kvpl3
run --web --simular` writes for the same run, by the same user, on a copy of
the database taken before (its name too), and the file `kvpl3 run --web`
writes on another copy; the CSV the one `kvpl3 exportar` writes.

Usage: page_test.py KVPL3 WORKDIR [SCREENSHOT]
WORKDIR receives the screenshot of the results page (web-resultados.png);
when the environment has KVPL3_UPDATE_SCREENSHOT=1 it is also copied to
SCREENSHOT (how the README's docs/web-resultados.png is made again:
KVPL3_UPDATE_SCREENSHOT=1 ctest -R browser).
Exits 77 (skipped) when chromium, its driver or selenium is missing.
"""
import json
import os
import shutil
import sqlite3
import sys
import tempfile
import time
from pathlib import Path

from browser_support import (EC, WAIT, By, Command, Keys, Server, TimeoutException, WebDriverWait,
                             check, concepts_offered, console_errors, failures, fill_run_form, finish,
                             result_rows, sign_in, start_browser, text_of, timed_out, visible,
                             wait_until_finished)

kvpl3 = Command(sys.argv[1])
WORKDIR = Path(sys.argv[2]).resolve()
SCREENSHOT_COPY = (Path(sys.argv[3]).resolve()
                   if len(sys.argv) > 3 and os.environ.get("KVPL3_UPDATE_SCREENSHOT") == "1" else None)

USER = "ana"
PASSWORD = "clave de prueba 2026"
# The demo run, as the README shows it.
CONCEPT, FROM, TO, YEAR = "RF01", "2025-12-01", "2026-11-30", "2026"
DEMO_RESULTS = 32  # employees with a result; the run selects a few more


def selected_employees(db):
    """How many employees the run selected: the rows of the statement its
    log shows after FILTRADO, run on the database."""
    log = kvpl3("log", "--db", str(db), "--corrida", "1").stdout
    statement = next(line.split("FILTRADO", 1)[1].strip() for line in log.splitlines()
                     if line.strip().startswith("FILTRADO"))
    with sqlite3.connect(db) as connection:
        return len(connection.execute(statement).fetchall())


def shown_trace(driver):
    """The trace lines the employee panel shows (none when it says there are none)."""
    if not driver.find_element(By.ID, "traza-lineas").is_displayed():
        check(driver.find_element(By.ID, "traza-vacia").is_displayed(),
              "sin traza, la página dice que no la hay")
        return []
    return driver.execute_script(
        "return document.getElementById('traza-lineas').textContent").split("\n")


def download(driver, link_id, downloads):
    """Clicks a download link; the files it brought (none when it failed)."""
    before = set(downloads.iterdir())
    driver.find_element(By.ID, link_id).click()
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        new = [f for f in set(downloads.iterdir()) - before
               if not f.name.endswith(".crdownload") and f.stat().st_size > 0]
        if new and not any(f.name.endswith(".crdownload") for f in downloads.iterdir()):
            return new
        time.sleep(0.1)
    return []


def workbook_row(path, employee):
    """The values of the first sheet's row of that employee (None if none)."""
    try:
        import openpyxl
    except ImportError:
        check(False, "python3-openpyxl hace falta para leer el libro (scripts/install-deps.sh)")
        return None
    sheet = openpyxl.load_workbook(path, read_only=True).worksheets[0]
    for row in sheet.iter_rows(values_only=True):
        if employee in row:
            return row
    return None


def main():
    WORKDIR.mkdir(parents=True, exist_ok=True)
    tmp = Path(tempfile.mkdtemp(prefix="kvpl3-browser-"))
    server = None
    driver = None
    try:
        db = tmp / "nomina.db"
        before = tmp / "antes.db"
        before_run = tmp / "antes-corrida.db"
        installation = tmp / "instalacion"
        downloads = tmp / "descargas"
        command_installation = tmp / "comando"
        run_installation = tmp / "comando-corrida"
        for folder in (installation, downloads, command_installation, run_installation):
            folder.mkdir()
        kvpl3("init", "--db", str(db), "--demo")
        shutil.copyfile(db, before)
        shutil.copyfile(db, before_run)
        kvpl3("usuario", "agregar", USER, "--rol", "liquidador", "--db", str(db), stdin=PASSWORD + "\n")

        server = Server(kvpl3, db, installation)
        driver = start_browser(downloads)
        wait = WebDriverWait(driver, WAIT)
        driver.get(server.base + "/")

        # Sign in: a wrong password is refused with the server's message.
        sign_in(driver, USER, "no es la clave")
        error = visible(driver, "ingreso-error")
        check(error.text.strip() != "", "una clave equivocada muestra el motivo")
        check(not driver.find_element(By.ID, "aplicacion").is_displayed(),
              "con una clave equivocada no se entra")
        sign_in(driver, USER, PASSWORD)
        visible(driver, "aplicacion")
        check(text_of(driver, "usuario-nombre") == USER, "la cabecera muestra el usuario")

        # The run form: the concept offered by the server, the demo's dates.
        fill_run_form(driver, CONCEPT, FROM, TO, YEAR)
        check(CONCEPT in concepts_offered(driver), f"el concepto {CONCEPT} se ofrece")

        # Every state the progress bar takes is recorded from the moment the
        # run is asked for.
        driver.execute_script("""
            window.barraVista = [];
            const barra = document.getElementById('barra-progreso');
            const anotar = () => window.barraVista.push([barra.value, barra.max,
              document.getElementById('progreso-detalle').textContent]);
            new MutationObserver(anotar).observe(document.getElementById('progreso'),
              {subtree: true, attributes: true, childList: true, characterData: true});""")
        driver.find_element(By.ID, "boton-simular").click()
        visible(driver, "progreso")
        wait_until_finished(driver)
        check("Simulación terminada" in text_of(driver, "progreso-estado"),
              f"la simulación termina: {text_of(driver, 'progreso-estado')!r}")
        selected = selected_employees(db)
        bar = driver.find_element(By.ID, "barra-progreso")
        value, maximum = float(bar.get_attribute("value")), float(bar.get_attribute("max"))
        check(value == maximum == selected,
              f"la barra llega al final: {value} de {maximum}, se esperaban {selected}")
        detail = text_of(driver, "progreso-detalle")
        check(detail.startswith(f"{selected} de {selected} empleados"),
              f"el progreso dice cuántos empleados se hicieron: {detail!r}")
        seen = [v for v, m, _ in driver.execute_script("return window.barraVista") if m > 1]
        check(seen == sorted(seen), f"la barra nunca retrocede: {seen}")

        # The results table.
        visible(driver, "resultados")
        wait.until(lambda d: len(result_rows(d)) == DEMO_RESULTS)
        rows = {row["empleado"]: row for row in result_rows(driver)}
        e2 = rows.get("E0002")
        check(e2 is not None, "E0002 está en la tabla")
        if e2:
            check(e2["celdas"][2:6] == ["7,50", "10,43", "+2,93", "182,15"],
                  f"E0002 pasa de 7,50 % a 10,43 % con base de 182,15 UVT: {e2['celdas']}")
            check(e2["valores"][3] == 10.43, f"el porcentaje nuevo de E0002 es 10.43: {e2['valores']}")
            check(e2["cambiado"], "la fila de E0002, que cambió, está marcada")
        unchanged = [r for r in rows.values() if r["valores"][4] == 0]
        check(unchanged and not any(r["cambiado"] for r in unchanged), "las filas sin cambio no se marcan")
        check("corrida 1" in text_of(driver, "titulo-resultados"), "el título nombra la corrida")
        # The demo's run leaves out, without a log line, the employees hired
        # too late in the period: the page counts them.
        visible(driver, "omitidos-sin-motivo")
        left_out = text_of(driver, "omitidos-sin-motivo")
        check(f"seleccionó {selected} empleados y {DEMO_RESULTS} tienen resultado: "
              f"{selected - DEMO_RESULTS} empleados quedaron por fuera" in left_out,
              f"la página cuenta a los seleccionados sin resultado: {left_out!r}")
        check(not driver.find_element(By.ID, "tabla-omitidos").is_displayed(),
              "ningún omitido con motivo en el log")

        # Sorting by a header, both ways, then the search box.
        header = driver.find_element(By.CSS_SELECTOR, "button[data-clave='porcentaje_nuevo']")
        header.click()
        ascending = [r["valores"][3] for r in result_rows(driver)]
        check(ascending == sorted(ascending), f"ordenada de menor a mayor % nuevo: {ascending}")
        check(header.find_element(By.XPATH, "..").get_attribute("aria-sort") == "ascending",
              "el encabezado dice el orden a los lectores de pantalla")
        header.click()
        descending = [r["valores"][3] for r in result_rows(driver)]
        check(descending == sorted(descending, reverse=True), f"y de mayor a menor: {descending}")
        search = driver.find_element(By.ID, "busqueda")
        search.send_keys("carde")
        wait.until(lambda d: len(result_rows(d)) == 1)
        check([r["empleado"] for r in result_rows(driver)] == ["E0002"],
              "buscar 'carde' (sin tilde) encuentra a Cárdenas")
        search.send_keys(Keys.CONTROL, "a")
        search.send_keys(Keys.BACKSPACE)
        wait.until(lambda d: len(result_rows(d)) == DEMO_RESULTS)
        driver.find_element(By.CSS_SELECTOR, "button[data-clave='empleado']").click()

        screenshot = WORKDIR / "web-resultados.png"
        driver.execute_script("document.activeElement.blur();"
                              "window.scrollTo(0, document.getElementById('resultados').offsetTop - 8)")
        driver.save_screenshot(str(screenshot))
        if SCREENSHOT_COPY:
            shutil.copyfile(screenshot, SCREENSHOT_COPY)

        # E0002's explanation: the same text `kvpl3 explicar` prints; the demo
        # traces E0007 only, so E0002 has no trace lines and E0007 has some.
        driver.find_element(By.CSS_SELECTOR, "#cuerpo-resultados button[data-empleado='E0002']").click()
        visible(driver, "empleado")
        expected = kvpl3("explicar", "--db", str(db), "--corrida", "1", "--empleado", "E0002").stdout
        shown = driver.execute_script("return document.getElementById('explicacion-texto').textContent")
        check(shown.rstrip("\n") == expected.rstrip("\n"),
              f"la explicación es la de kvpl3 explicar:\n{shown}\n---\n{expected}")
        check("10,43 %" in shown, "la explicación llega a 10,43 %")
        # E0002 is not traced: whatever lines the page shows are among those
        # the run wrote while processing E0002, never another employee's.
        e2_lines = kvpl3("bitacora", "--db", str(db), "--corrida", "1", "--empleado", "E0002").stdout
        shown_lines = shown_trace(driver)
        check(set(shown_lines) <= set(e2_lines.splitlines()),
              f"la traza de E0002 solo tiene líneas suyas: {shown_lines}")
        driver.find_element(By.ID, "boton-volver").click()
        visible(driver, "resultados")
        driver.find_element(By.CSS_SELECTOR, "#cuerpo-resultados button[data-empleado='E0007']").click()
        wait.until(lambda d: "E0007" in text_of(d, "titulo-empleado"))
        e7_lines = kvpl3("bitacora", "--db", str(db), "--corrida", "1", "--empleado", "E0007").stdout
        check(len(e7_lines.splitlines()) > 50 and shown_trace(driver) == e7_lines.splitlines(),
              f"la traza de E0007 es la de kvpl3 bitacora --empleado E0007: "
              f"{len(shown_trace(driver))} líneas en la página, {len(e7_lines.splitlines())} en el log")
        driver.find_element(By.ID, "boton-volver").click()
        visible(driver, "resultados")

        # Apply, after a confirmation; cancelling first changes nothing.
        driver.find_element(By.ID, "boton-aplicar").click()
        visible(driver, "confirmacion")
        driver.find_element(By.ID, "boton-cancelar").click()
        wait.until(EC.invisibility_of_element_located((By.ID, "confirmacion")))
        runs = json.loads(kvpl3("corridas", "--db", str(db), "--json").stdout)
        check(runs and runs[0]["aplicada"] is None, "cancelar no aplica la simulación")
        driver.find_element(By.ID, "boton-aplicar").click()
        visible(driver, "confirmacion")
        driver.find_element(By.ID, "boton-confirmar").click()
        wait.until(lambda d: "aplicada" in text_of(d, "mensaje"))
        runs = json.loads(kvpl3("corridas", "--db", str(db), "--json").stdout)
        check(runs and runs[0]["aplicada"] is not None, f"la simulación quedó aplicada: {runs}")
        with sqlite3.connect(db) as connection:
            stored = connection.execute("SELECT PORC_RFTE FROM EMP WHERE EMPLEADO = 'E0002'").fetchone()
        check(stored and abs(stored[0] - 10.43) < 1e-9, f"E0002 queda con 10.43 en la base: {stored}")
        wait.until(lambda d: not d.find_element(By.ID, "boton-aplicar").is_displayed())

        # The '|' export, downloaded, against the command's own file.
        files = download(driver, "descarga-txt", downloads)
        kvpl3("run", "--web", "--simular", "--db", str(before), "--usuario", USER,
              "--instalacion", str(command_installation) + "/", "--concepto", CONCEPT,
              "--desde", FROM, "--hasta", TO, "--ano", YEAR)
        made = sorted(command_installation.iterdir())
        check(len(files) == 1, f"se descargó un archivo: {files}")
        check(len(made) == 1, f"el comando escribió un archivo: {made}")
        if len(files) == 1 and len(made) == 1:
            check(files[0].name == made[0].name,
                  f"el archivo descargado se llama como el del comando: {files[0].name} / {made[0].name}")
            check(files[0].read_bytes() == made[0].read_bytes(),
                  "el archivo descargado es, byte a byte, el que escribe kvpl3 run --web")
        # The same run made for real (not simulated) writes the same bytes,
        # under the run's own name.
        kvpl3("run", "--web", "--db", str(before_run), "--usuario", USER,
              "--instalacion", str(run_installation) + "/", "--concepto", CONCEPT,
              "--desde", FROM, "--hasta", TO, "--ano", YEAR)
        real = sorted(run_installation.iterdir())
        check(len(real) == 1 and len(files) == 1 and files[0].read_bytes() == real[0].read_bytes(),
              "el archivo descargado es, byte a byte, el que escribe kvpl3 run --web sin simular: "
              f"{real}")

        # The CSV and the workbook, downloaded, against kvpl3 exportar.
        csv_files = download(driver, "descarga-csv", downloads)
        exported = tmp / "exportar.csv"
        kvpl3("exportar", "--db", str(db), "--corrida", "1", "--formato", "csv", "--archivo", str(exported))
        check(len(csv_files) == 1 and csv_files[0].read_bytes() == exported.read_bytes(),
              f"el CSV descargado es el de kvpl3 exportar: {csv_files}")
        xlsx_files = download(driver, "descarga-xlsx", downloads)
        check(len(xlsx_files) == 1 and workbook_row(xlsx_files[0], "E0002") is not None
              and 10.43 in workbook_row(xlsx_files[0], "E0002"),
              f"el libro descargado tiene a E0002 con 10.43: {xlsx_files}")

        # Sign out: back to the sign-in form, and the session is gone.
        driver.find_element(By.ID, "boton-salir").click()
        visible(driver, "ingreso")
        driver.get(server.base + "/")
        visible(driver, "ingreso")

        errors = console_errors(driver)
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
    return finish("la página hace la corrida de demostración de principio a fin")


if __name__ == "__main__":
    sys.exit(main())
