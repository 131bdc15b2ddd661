#!/usr/bin/python3
"""The station's web page in a real browser: Debian's chromium, headless,
driven by selenium through chromium-driver, against vurn --headless and the
controller simulator on a pseudo-terminal; then a station of two rotors, each
on a simulator of its own, from its settings file.

    browser_web.py VURN ROTSIM [SCREENSHOT_DIR]

Exits 77 (skipped) when chromium, its driver or selenium is missing."""
import os
import signal
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("selenium is missing: skipped")
    sys.exit(SKIP)

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver") or "/usr/lib/chromium/chromedriver"
if not CHROMIUM or not os.path.exists(DRIVER):
    print("chromium or chromium-driver is missing: skipped")
    sys.exit(SKIP)

vurn, rotsim = sys.argv[1], sys.argv[2]
screenshots = sys.argv[3] if len(sys.argv) > 3 else None
WAIT_S = 20
home = tempfile.mkdtemp(prefix="vurn-browser-")
env = dict(os.environ, XDG_CONFIG_HOME=home)
env.pop("DISPLAY", None)
processes = []
browsers = []


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def add_user(name, role, environment=env):
    subprocess.run([vurn, "--add-user", name, "--role", role], input=f"{name}-password\n",
                   text=True, env=environment, check=True, stderr=subprocess.DEVNULL)


class Simulator:
    """vurn-rotsim, its report lines gathered as they come."""

    def __init__(self, name="rotator"):
        self.link = os.path.join(home, name)
        self.process = subprocess.Popen([rotsim, "--rate", "30", self.link], stdout=subprocess.PIPE,
                                        text=True, env=env)
        processes.append(self.process)
        self.lines = []
        self.ready = threading.Event()
        threading.Thread(target=self.read, daemon=True).start()
        if not self.ready.wait(WAIT_S):
            fail("the simulator did not start")

    def read(self):
        for line in self.process.stdout:
            self.lines.append(line.strip())
            if line.startswith("device "):
                self.ready.set()

    def received(self, command):
        return f"received {command}" in self.lines


def fail(why):
    print(f"FAIL: {why}")
    if screenshots:
        for number, browser in enumerate(browsers):
            browser.save_screenshot(os.path.join(screenshots, f"failed-{number}.png"))
    raise SystemExit(1)


def wait_for(what, condition, timeout=WAIT_S):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    fail(what)


def serve(command, environment, port):
    """Starts the station of `command`, ended with the test, and gives the
    address of its page once it serves on `port`."""
    processes.append(subprocess.Popen(command, env=environment))
    wait_for(f"the station serves its page on port {port}",
             lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0)
    return f"http://127.0.0.1:{port}/"


def browser(width=390, height=844):
    """A phone-sized headless chromium."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     f"--window-size={width},{height}", f"--user-data-dir={tempfile.mkdtemp(dir=home)}"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    browsers.append(driver)
    return driver


def log_in(driver, url, name):
    driver.get(url)
    form = WebDriverWait(driver, WAIT_S).until(lambda d: d.find_element(By.ID, "login"))
    WebDriverWait(driver, WAIT_S).until(lambda d: form.is_displayed())
    form.find_element(By.NAME, "user").send_keys(name)
    password = form.find_element(By.NAME, "password")
    password.send_keys(f"{name}-password")
    # From the keyboard: Enter in the password field submits.
    password.send_keys(Keys.ENTER)
    WebDriverWait(driver, WAIT_S).until(lambda d: d.find_element(By.ID, "station").is_displayed())


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def rotate(driver, azimuth):
    field = driver.find_element(By.NAME, "azimuth")
    field.clear()
    field.send_keys(str(azimuth))
    button(driver, "Rotate").click()


def button(driver, words):
    return driver.find_element(By.XPATH, f"//button[normalize-space()='{words}']")


def main():
    for name, role in (("alice", "control"), ("carol", "control"), ("vera", "view")):
        add_user(name, role)
    simulator = Simulator()
    port = free_port()
    url = serve([vurn, "--headless", "--port", simulator.link, "--read-heading",
                 "--web", f"127.0.0.1:{port}"], env, port)

    alice = browser()
    log_in(alice, url, "alice")
    wait_for("the heading is read", lambda: text(alice, "heading").endswith("°"))
    start = text(alice, "heading")
    # The big Stop is in sight on a phone.
    if not button(alice, "Stop").is_displayed():
        fail("Stop is not shown")

    rotate(alice, 90)
    wait_for("Rotate sends M090", lambda: simulator.received("M090"))
    wait_for("the heading follows the rotator", lambda: text(alice, "heading") not in (start, "–"))
    wait_for("alice holds control", lambda: text(alice, "controlledBy") == "alice")
    if screenshots:
        alice.save_screenshot(os.path.join(screenshots, "phone.png"))

    # A second control session sees the lock, and its Rotate is refused.
    carol = browser(1280, 900)
    log_in(carol, url, "carol")
    wait_for("carol sees who holds control", lambda: text(carol, "controlledBy") == "alice")
    rotate(carol, 45)
    wait_for("carol is told", lambda: "alice has control" in text(carol, "message"))
    # Stop is a safety command, for her too.
    button(carol, "Stop").click()
    wait_for("Stop sends S", lambda: simulator.received("S"))
    if screenshots:
        carol.save_screenshot(os.path.join(screenshots, "desktop.png"))

    # A view account's Rotate does nothing, even when forced on.
    vera = browser()
    log_in(vera, url, "vera")
    if button(vera, "Rotate").is_enabled():
        fail("a view account's Rotate is enabled")
    vera.execute_script("for (const b of document.querySelectorAll('button')) b.disabled = false;")
    rotate(vera, 123)
    wait_for("vera is refused", lambda: "only watch" in text(vera, "message"))

    # Alice turns once more: every M the simulator got was hers.
    rotate(alice, 200)
    wait_for("Rotate sends M200", lambda: simulator.received("M200"))
    turns = [line for line in simulator.lines if line.startswith("received M")]
    if turns != ["received M090", "received M200"]:
        fail(f"the simulator got {turns}")

    # The controller goes quiet: its last heading stays, grey and said so,
    # until it answers again.
    simulator.process.send_signal(signal.SIGSTOP)
    wait_for("a quiet controller's heading is said to be stale",
             lambda: text(alice, "heading").endswith("° (no reading)"))
    if "stale" not in alice.find_element(By.ID, "headingNeedle").get_attribute("class").split():
        fail("the stale heading's needle is not grey")
    simulator.process.send_signal(signal.SIGCONT)
    wait_for("the heading is fresh again", lambda: text(alice, "heading").endswith("°"))
    two_rotors()
    print("PASS: log in, live heading, Rotate, the lock, Stop, a view account, a stale heading, "
          "a second rotor, the map")


def two_rotors():
    """A station of two rotors, from its settings file: the page chooses the
    second, and Rotate and Stop go to its line only; a locator aimed at
    brings the map in place of the compass."""
    config = os.path.join(home, "two-rotors")
    os.makedirs(os.path.join(config, "vurn"))
    environment = dict(env, XDG_CONFIG_HOME=config)
    add_user("alice", "control", environment)
    first, second = Simulator("first"), Simulator("second")
    port = free_port()
    with open(os.path.join(config, "vurn", "vurn.conf"), "w") as settings:
        settings.write(f"[rotator]\nport={first.link}\nname=Tribander\nheading=true\n"
                       f"[rotator2]\nport={second.link}\nname=40m Yagi\nheading=true\n"
                       f"[station]\nlocator=JO65HP\n[web]\nlisten=127.0.0.1:{port}\n")
    url = serve([vurn, "--headless"], environment, port)

    driver = browser()
    log_in(driver, url, "alice")
    choice = Select(driver.find_element(By.NAME, "rotor"))
    names = [option.text for option in choice.options]
    if names != ["Tribander", "40m Yagi"]:
        fail(f"the rotor choice offers {names}")
    choice.select_by_visible_text("40m Yagi")
    rotate(driver, 135)
    wait_for("Rotate sends M135 to the second rotor", lambda: second.received("M135"))
    wait_for("the page shows the second rotor's target", lambda: text(driver, "target") == "135°")
    button(driver, "Stop").click()
    wait_for("Stop sends S to the second rotor", lambda: second.received("S"))
    for name, simulator in (("first", first), ("second", second)):
        got = [line for line in simulator.lines if line.startswith("received M") or line == "received S"]
        expected = ["received M135", "received S"] if simulator is second else []
        if got != expected:
            fail(f"the {name} rotor got {got}")

    # A turn to a locator: the map, drawn by vurn --map, in place of the compass.
    field = driver.find_element(By.NAME, "locator")
    field.send_keys("FN42")
    field.send_keys(Keys.ENTER)
    wait_for("the map is shown", lambda: driver.execute_script(
        "const m = document.getElementById('map');"
        "return !m.hidden && m.complete && m.naturalWidth > 0 && m.alt.includes('FN42');"))
    if driver.find_element(By.ID, "compass").is_displayed():
        fail("the compass is shown beside the map")
    if screenshots:
        driver.save_screenshot(os.path.join(screenshots, "two-rotors.png"))


try:
    main()
finally:
    for driver in browsers:
        driver.quit()
    for process in reversed(processes):
        process.terminate()
        process.wait()
    shutil.rmtree(home, ignore_errors=True)
