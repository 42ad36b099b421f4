"""What the browser tests share: the command, a `kvpl3 serve` of their own
on a free loopback port, headless chromium, and the page's few gestures
(signing in, filling the run form, reading the results table).

Importing it exits with 77 (the test is skipped, saying why) when chromium,
chromium-driver or python3-selenium is missing.
"""
import os
import shutil
import socket
import subprocess
import sys
import time
import traceback
import urllib.error
import urllib.request

SKIP = 77

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support import expected_conditions as EC
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("SKIP: python3-selenium no está instalado (scripts/install-deps.sh lo instala)")
    sys.exit(SKIP)

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver") or (
    "/usr/bin/chromedriver" if os.path.exists("/usr/bin/chromedriver") else None)
if not CHROMIUM or not DRIVER:
    print("SKIP: chromium o chromium-driver no están instalados (scripts/install-deps.sh los instala)")
    sys.exit(SKIP)

__all__ = ["By", "EC", "Keys", "TimeoutException", "WebDriverWait"]

WAIT = 15  # seconds any one step may take before the test gives up

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FALLA:", message)
    return condition


def timed_out(error, driver, workdir):
    """Records where the browser waited in vain, with a picture of the page."""
    frames = traceback.format_tb(error.__traceback__)
    failures.append("el navegador esperó en vano:\n" + "".join(frames[-3:-1]))
    if driver:
        picture = os.path.join(str(workdir), "web-fallo.png")
        driver.save_screenshot(picture)
        print("Captura de la página:", picture)


def finish(success_message):
    if failures:
        print(f"{len(failures)} fallas:\n" + "\n".join(failures))
        return 1
    print(success_message)
    return 0


class Command:
    def __init__(self, path):
        self.path = os.path.abspath(path)

    def __call__(self, *args, stdin=None, check_status=True):
        result = subprocess.run([self.path, *args], input=stdin, capture_output=True, text=True,
                                timeout=60)
        if check_status and result.returncode != 0:
            raise SystemExit(f"kvpl3 {' '.join(args)} terminó con {result.returncode}: {result.stderr}")
        return result


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """`kvpl3 serve` on a free loopback port, stopped with SIGTERM."""

    def __init__(self, command, db, installation, environment=None, port=None):
        port = port or free_port()
        self.port = port
        self.base = f"http://127.0.0.1:{port}"
        # What the server writes goes to a file, so that it never waits on a
        # full pipe.
        self.output = open(os.path.join(os.path.dirname(str(db)), f"serve-{port}-{time.time_ns()}.out"), "w+")
        self.process = subprocess.Popen(
            [command.path, "serve", "--db", str(db), "--escuchar", f"127.0.0.1:{port}",
             "--instalacion", str(installation) + "/"],
            stdout=self.output, stderr=subprocess.STDOUT, text=True,
            env={**os.environ, **(environment or {})})
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise SystemExit(f"kvpl3 serve terminó con {self.process.returncode} antes de responder:\n"
                                 + self.written())
            try:
                with urllib.request.urlopen(self.base + "/", timeout=1) as response:
                    if response.status == 200:
                        return
            except (urllib.error.URLError, ConnectionError, socket.timeout):
                time.sleep(0.1)
        self.stop()
        raise SystemExit("kvpl3 serve no respondió")

    def written(self):
        self.output.flush()
        self.output.seek(0)
        return self.output.read()

    def stop(self):
        """Stops the server with SIGTERM, which it must end by with status 0
        (a sanitizer's report, under the sanitizer build, fails it too);
        returns what it wrote."""
        self.process.terminate()
        try:
            self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        output = self.written()
        self.output.close()
        check(self.process.returncode == 0,
              f"kvpl3 serve termina con 0 tras SIGTERM, no con {self.process.returncode}")
        return output


def start_browser(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,1000", "--lang=es-CO", "--no-first-run",
                     "--disable-extensions", "--disable-background-networking"]:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {
        "download.default_directory": str(downloads),
        "download.prompt_for_download": False,
        "safebrowsing.enabled": False,
    })
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.set_window_size(1280, 1000)
    # Headless chromium saves downloads only when told where.
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(downloads)})
    return driver


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def visible(driver, element_id):
    return WebDriverWait(driver, WAIT).until(EC.visibility_of_element_located((By.ID, element_id)))


def sign_in(driver, user, password):
    field = visible(driver, "ingreso-usuario")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(user)
    driver.find_element(By.ID, "ingreso-clave").send_keys(password)
    driver.find_element(By.ID, "boton-ingresar").click()


def fill_run_form(driver, concept, since, until, year, employee_filter=""):
    """The run's parameters, as a user leaves them in the form."""
    WebDriverWait(driver, WAIT).until(lambda d: d.execute_script(
        "return document.getElementById('corrida-concepto').options.length > 0"))
    # A date field takes its value in the browser's own locale when typed;
    # its value is always AAAA-MM-DD, so the test sets it as such.
    driver.execute_script("""
        const set = (id, value) => {
          const input = document.getElementById(id);
          input.value = value;
          input.dispatchEvent(new Event('input', {bubbles: true}));
          input.dispatchEvent(new Event('change', {bubbles: true}));
        };
        set('corrida-concepto', arguments[0]);
        set('corrida-desde', arguments[1]);
        set('corrida-hasta', arguments[2]);""", concept, since, until)
    for field, value in (("corrida-ano", year), ("corrida-filtro", employee_filter)):
        element = driver.find_element(By.ID, field)
        element.clear()
        if value:
            element.send_keys(value)


def concepts_offered(driver):
    return driver.execute_script(
        "return [...document.getElementById('corrida-concepto').options].map(o => o.value)")


def wait_until_finished(driver):
    WebDriverWait(driver, WAIT).until(
        lambda d: any(word in text_of(d, "progreso-estado") for word in ("terminada", "fallida")))


def result_rows(driver):
    """The results table as the user sees it: one dict per row."""
    return driver.execute_script("""
        return [...document.querySelectorAll('#cuerpo-resultados tr')].map((tr) => ({
          empleado: tr.dataset.empleado,
          cambiado: tr.classList.contains('cambiado'),
          celdas: [...tr.cells].map((td) => td.textContent),
          valores: [...tr.cells].map((td) => td.dataset.valor === undefined ? null : Number(td.dataset.valor)),
        }));""")


def console_errors(driver, expected=()):
    """The browser console's errors, but for the 401 of a refused sign-in or
    of the session asked for after signing out, the icon the page does not
    have, and the refusals the test asked for (`expected`: parts of their
    messages)."""
    allowed = ("/api/sesion", "favicon.ico", *expected)
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"
            and not any(part in entry["message"] for part in allowed)]
