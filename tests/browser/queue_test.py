#!/usr/bin/env python3
"""The progress card while runs are under way, in a real browser against a
real `kvpl3 serve` whose runs wait after their first employee until the test
lets them go on (KVPL3_TEST_PAUSE=empleado, KVPL3_TEST_RESUME):

- the bar shows the run part-way, the employees done of those selected;
- the page opened again (as after closing the tab) finds the run still
  going on the server and follows it;
- a second simulation asked for while the first runs waits in the queue,
  and the page says its place;
- let go, both runs end and the page follows the second one to its end;
- after the server is started again (which forgets the sessions), the
  page's next request brings it back to the sign-in form, saying why.

Usage: queue_test.py KVPL3 WORKDIR
Exits 77 (skipped) when chromium, its driver or selenium is missing.
"""
import json
import shutil
import sys
import tempfile
from pathlib import Path

from browser_support import (WAIT, By, Command, Server, TimeoutException, WebDriverWait, check,
                             console_errors, failures, fill_run_form, finish, result_rows, sign_in,
                             start_browser, text_of, timed_out, visible, wait_until_finished)

kvpl3 = Command(sys.argv[1])
WORKDIR = Path(sys.argv[2]).resolve()

USER, PASSWORD = "ana", "clave de prueba 2026"
CONCEPT, FROM, TO, YEAR = "RF01", "2025-12-01", "2026-11-30", "2026"


def bar(driver):
    element = driver.find_element(By.ID, "barra-progreso")
    value = element.get_attribute("value")
    return (float(value) if value is not None else None), float(element.get_attribute("max"))


def main():
    WORKDIR.mkdir(parents=True, exist_ok=True)
    tmp = Path(tempfile.mkdtemp(prefix="kvpl3-browser-"))
    server = None
    driver = None
    resume = tmp / "seguir"
    try:
        db = tmp / "nomina.db"
        installation = tmp / "instalacion"
        installation.mkdir()
        kvpl3("init", "--db", str(db), "--demo")
        kvpl3("usuario", "agregar", USER, "--rol", "liquidador", "--db", str(db), stdin=PASSWORD + "\n")
        server = Server(kvpl3, db, installation,
                        {"KVPL3_TEST_PAUSE": "empleado", "KVPL3_TEST_RESUME": str(resume)})
        driver = start_browser(tmp)
        wait = WebDriverWait(driver, WAIT)
        driver.get(server.base + "/")
        sign_in(driver, USER, PASSWORD)
        visible(driver, "aplicacion")
        fill_run_form(driver, CONCEPT, FROM, TO, YEAR)

        # The first run, held after its first employee.
        driver.find_element(By.ID, "boton-simular").click()
        visible(driver, "progreso")
        # The employees are counted once selected; the first one, read, is
        # done only when the next is read.
        wait.until(lambda d: bar(d)[1] > 1)
        value, maximum = bar(driver)
        check(value is not None and value < maximum,
              f"la barra va a medio camino: {value} de {maximum}")
        check(text_of(driver, "progreso-detalle").startswith(f"{value:.0f} de {maximum:.0f} empleados"),
              f"el progreso dice cuántos van: {text_of(driver, 'progreso-detalle')!r}")
        check("Simulación en curso" in text_of(driver, "progreso-estado"),
              f"la simulación está en curso: {text_of(driver, 'progreso-estado')!r}")
        check("transcurridos" in text_of(driver, "progreso-detalle"),
              f"el progreso dice el tiempo transcurrido: {text_of(driver, 'progreso-detalle')!r}")
        check(driver.find_element(By.ID, "progreso-vivo").get_attribute("aria-live") == "polite",
              "el progreso se anuncia a los lectores de pantalla")

        # Opened again, the page finds the run still going on the server.
        driver.refresh()
        visible(driver, "aplicacion")
        visible(driver, "progreso")
        wait.until(lambda d: bar(d)[1] > 1)
        check(bar(driver) == (value, maximum), f"y va donde iba: {bar(driver)}")
        check("Simulación en curso" in text_of(driver, "progreso-estado"),
              "la página abierta de nuevo sigue la corrida en curso")

        # A second simulation waits for the first.
        fill_run_form(driver, CONCEPT, FROM, TO, YEAR)
        driver.find_element(By.ID, "boton-simular").click()
        wait.until(lambda d: "en cola" in text_of(d, "progreso-estado"))
        check("lugar 1" in text_of(driver, "progreso-estado"),
              f"la segunda espera en el primer lugar de la fila: {text_of(driver, 'progreso-estado')!r}")
        check(bar(driver)[0] == 0, "la barra de la corrida en cola está vacía")

        # Let go: both end, and the page shows the second one's results.
        resume.touch()
        wait_until_finished(driver)
        value, maximum = bar(driver)
        check("Simulación terminada" in text_of(driver, "progreso-estado") and value == maximum > 1,
              f"la segunda termina con la barra llena: {text_of(driver, 'progreso-estado')!r} {value}/{maximum}")
        wait.until(lambda d: "corrida 2" in text_of(d, "titulo-resultados"))
        wait.until(lambda d: len(result_rows(d)) > 0)
        runs = json.loads(kvpl3("corridas", "--db", str(db), "--json").stdout)
        check([(r["corrida"], r["resultado"]) for r in runs] == [(2, "TERMINADA"), (1, "TERMINADA")],
              f"las dos simulaciones terminaron: {runs}")
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#cuerpo-historial tr")) == 2)

        # A server started again has forgotten the sessions: the next request
        # brings the page back to the sign-in form, saying why.
        server.stop()
        server = Server(kvpl3, db, installation, port=server.port)
        driver.find_element(By.ID, "boton-historial").click()
        visible(driver, "ingreso")
        check(text_of(driver, "ingreso-error") != "",
              "la página dice por qué hay que ingresar de nuevo")
        check(not driver.find_element(By.ID, "aplicacion").is_displayed(),
              "y no deja ver nada sin sesión")
        sign_in(driver, USER, PASSWORD)
        visible(driver, "aplicacion")
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#cuerpo-historial tr")) == 2)

        errors = console_errors(driver, ["/api/corridas - Failed to load resource: the server responded "
                                         "with a status of 401"])
        check(not errors, f"la consola del navegador no muestra errores: {errors}")
    except TimeoutException as e:
        timed_out(e, driver, WORKDIR)
    finally:
        resume.touch()
        if driver:
            driver.quit()
        if server:
            output = server.stop()
            if failures:
                print("Salida de kvpl3 serve:\n" + output)
        shutil.rmtree(tmp, ignore_errors=True)
    return finish("la barra sigue la corrida en curso y la fila de espera")


if __name__ == "__main__":
    sys.exit(main())
