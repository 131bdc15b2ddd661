#!/usr/bin/python3
"""The station's web page in a real browser: Debian's chromium, headless,
driven by selenium through chromium-driver, against vurn --headless and the
controller simulator on a pseudo-terminal (restarted under an open page);
then a station of two rotors, each on a simulator of its own, from its
settings file; then an operating position's page listing another station's
rotor through Debian's mosquitto, set up as the README says.

    browser_web.py VURN ROTSIM [SCREENSHOT_DIR]

Exits 77 (skipped) when chromium, its driver or selenium is missing."""
import os
import pwd
import re
import signal
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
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
# How long any one step may take before the test calls it hung: far beyond
# any machine, however loaded; every wait ends as soon as its condition holds.
WAIT_S = 120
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


def serves(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def serve(command, environment, port):
    """Starts the station of `command`, ended with the test, and gives the
    address of its page once it serves on `port`."""
    processes.append(subprocess.Popen(command, env=environment))
    wait_for(f"the station serves its page on port {port}", lambda: serves(port))
    return f"http://127.0.0.1:{port}/"


def browser(width=390, height=844):
    """A headless chromium showing the page at `width` x `height` pixels, a
    phone's by default."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", f"--user-data-dir={tempfile.mkdtemp(dir=home)}"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    browsers.append(driver)
    resize(driver, width, height)
    return driver


def resize(driver, width, height):
    """The page's viewport, exactly: a headless window keeps a minimum width
    and room for a browser frame it does not draw."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    if driver.execute_script("return [innerWidth, innerHeight]") != [width, height]:
        fail(f"the page is not shown at {width}x{height} but at {window(driver)}")


def log_in(driver, url, name, load=True):
    if load:
        driver.get(url)
    form = WebDriverWait(driver, WAIT_S).until(lambda d: d.find_element(By.ID, "login"))
    WebDriverWait(driver, WAIT_S).until(lambda d: form.is_displayed())
    user = form.find_element(By.NAME, "user")
    user.clear()
    user.send_keys(name)
    password = form.find_element(By.NAME, "password")
    password.send_keys(f"{name}-password")
    # From the keyboard: Enter in the password field submits.
    password.send_keys(Keys.ENTER)
    WebDriverWait(driver, WAIT_S).until(lambda d: d.find_element(By.ID, "station").is_displayed())


def shown(driver, element_id):
    elements = driver.find_elements(By.ID, element_id)
    return bool(elements) and elements[0].is_displayed()


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def rotor_choices(driver):
    """The rotor choice's entries, read in one step: the page replaces them
    whole when one changes, and an entry read one at a time can be gone."""
    return driver.execute_script(
        "return Array.from(document.querySelector('select[name=rotor]').options, (o) => o.text)")


def rotate(driver, azimuth):
    field = driver.find_element(By.NAME, "azimuth")
    field.clear()
    field.send_keys(str(azimuth))
    # Selenium's own click: it scrolls Rotate into view and refuses to
    # click where something else (the Stop bar) would take the click.
    try:
        button(driver, "Rotate").click()
    except WebDriverException as error:
        fail(f"Rotate cannot be clicked at {window(driver)}: {error.msg}")


def window(driver):
    return "{}x{}".format(*driver.execute_script("return [innerWidth, innerHeight]"))


def hidden_part(driver, element):
    """Why `element` is not wholly in the window and on top (its middle and
    the middles of its top and bottom edges take a click), or None."""
    return driver.execute_script("""
        const e = arguments[0], r = e.getBoundingClientRect();
        if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth)
            return `outside the window (${Math.round(r.top)} to ${Math.round(r.bottom)} of ${innerHeight})`;
        const x = (r.left + r.right) / 2;
        for (const y of [r.top + 1, (r.top + r.bottom) / 2, r.bottom - 1]) {
            const hit = document.elementFromPoint(x, y);
            if (!hit || !(hit === e || e.contains(hit)))
                return `under ${hit ? (hit.id || hit.textContent.trim() || hit.tagName) : "nothing"}`;
        }
        return null;""", element)


def name_of(element):
    return element.text or element.get_attribute("name") or element.tag_name


def focus_is_never_hidden(driver, width, height):
    """Tabs through the page at this window size: every control that takes
    the focus is in sight, nothing over it; the cards follow the header."""
    resize(driver, width, height)
    driver.execute_script("window.scrollTo(0, 0);"
                          "document.querySelectorAll('*').forEach((e) => { e.scrollTop = 0; });"
                          "document.getElementById('logout').focus();")
    gap = driver.execute_script("return document.getElementById('station').getBoundingClientRect().top"
                                " - document.querySelector('header').getBoundingClientRect().bottom")
    if gap > 24:
        fail(f"at {window(driver)}, {gap} px of nothing between the header and the cards")
    focused = []
    for _ in range(40):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        element = driver.switch_to.active_element
        if element.tag_name == "body" or element in focused:
            break
        focused.append(element)
        why = hidden_part(driver, element)
        if why:
            fail(f"at {window(driver)}, the focused {name_of(element)} is {why}")
    names = [name_of(element) for element in focused]
    for expected in ("azimuth", "Rotate", "Park", "Stop"):
        if expected not in names:
            fail(f"at {window(driver)}, Tab never reached {expected}: {names}")


def log_in_by_api(url, name):
    """A session outside the browser; its requests, as the page sends them."""
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor())
    def post(path, body):
        request = urllib.request.Request(url + path.lstrip("/"), data=body.encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        with opener.open(request, timeout=WAIT_S) as answer:
            return answer.status
    post("/api/login", f'{{"user":"{name}","password":"{name}-password"}}')
    return post


def button(driver, words):
    return driver.find_element(By.XPATH, f"//button[normalize-space()='{words}']")


def main():
    for name, role in (("alice", "control"), ("carol", "control"), ("dave", "control"), ("vera", "view"),
                       ("ann", "admin")):
        add_user(name, role)
    simulator = Simulator()
    port = free_port()
    station = [vurn, "--headless", "--port", simulator.link, "--read-heading", "--web", f"127.0.0.1:{port}"]
    url = serve(station, env, port)

    alice = browser()
    log_in(alice, url, "alice")
    wait_for("the heading is read", lambda: text(alice, "heading").endswith("°"))
    start = text(alice, "heading")
    # The big Stop is in sight on a phone.
    if not button(alice, "Stop").is_displayed():
        fail("Stop is not shown")

    rotate(alice, 90)
    wait_for("Rotate sends M090", lambda: simulator.received("M090"))
    # The answer of a command that worked is in the bar too.
    wait_for("the bar says the turn", lambda: text(alice, "message") == "Turning to 90°.")
    wait_for("the heading follows the rotator", lambda: text(alice, "heading") not in (start, "–"))
    wait_for("alice holds control", lambda: text(alice, "controlledBy") == "alice")
    wait_for("the page says since when", lambda: re.fullmatch(r"since \d\d:\d\d UTC", text(alice, "controlledSince")))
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

    # Rotate clicked on a phone and in a small window lands on Rotate, not
    # on Stop: refused, as alice holds control, and said where it is seen.
    dave = browser()
    log_in(dave, url, "dave")
    for width, height in ((390, 844), (800, 600)):
        resize(dave, width, height)
        stops = simulator.lines.count("received S")
        dave.execute_script("document.getElementById('message').textContent = '';")
        rotate(dave, 45)
        wait_for(f"dave is told at {window(dave)}", lambda: "alice has control" in text(dave, "message"))
        if simulator.lines.count("received S") != stops:
            fail(f"Rotate at {window(dave)} sent Stop")
        why = hidden_part(dave, dave.find_element(By.ID, "message"))
        if why:
            fail(f"at {window(dave)}, the refusal is {why}")
    # No control that takes the focus is ever hidden, under Stop or else.
    for width, height in ((320, 568), (390, 844), (800, 600), (1024, 768), (1920, 1080)):
        focus_is_never_hidden(dave, width, height)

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

    # Control is alice's, not one browser's: from a second browser of hers
    # she gives it up, her first page sees it go, and carol may turn.
    alice_again = browser(1280, 900)
    log_in(alice_again, url, "alice")
    wait_for("alice's second browser sees her control", lambda: text(alice_again, "controlledBy") == "alice")
    button(alice_again, "Release control").click()
    wait_for("her first page sees control given up", lambda: text(alice, "controlledBy") == "nobody")
    rotate(carol, 46)
    wait_for("carol's Rotate sends M046", lambda: simulator.received("M046"))

    # The controller goes quiet: its last heading stays, grey and said so,
    # until it answers again.
    simulator.process.send_signal(signal.SIGSTOP)
    wait_for("a quiet controller's heading is said to be stale",
             lambda: text(alice, "heading").endswith("° (no reading)"))
    if "stale" not in alice.find_element(By.ID, "headingNeedle").get_attribute("class").split():
        fail("the stale heading's needle is not grey")
    simulator.process.send_signal(signal.SIGCONT)
    wait_for("the heading is fresh again", lambda: text(alice, "heading").endswith("°"))
    link_lost(alice, url)
    restart(alice, url, port, station, simulator)
    two_rotors()
    sky_and_elevation()
    position_page()
    print("PASS: log in, live heading, Rotate, the lock, Stop, Rotate and the focus clear of Stop, "
          "the refusal in sight, a view account, control released from a second browser, "
          "a stale heading, a dropped link, a restart, "
          "a second rotor, the map beside the compass, "
          "an elevation turn and its arc, following the Sun until Stop, "
          "another station's rotor at a position with its holder")


def link_lost(page, url):
    """The page's connection drops while its session lives on (the browser
    taken offline, which keeps open sockets open, and the live socket
    closed): it says so at once; once back, it shows the state afresh, the
    antenna turned by someone else meanwhile, and follows it live again."""
    network = {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1}
    page.execute_cdp_cmd("Network.enable", {})
    page.execute_cdp_cmd("Network.emulateNetworkConditions", network)
    page.execute_script("live.close();")
    wait_for("the page says it is disconnected", lambda: shown(page, "offline"))
    admin = log_in_by_api(url, "ann")
    admin("/api/control", '{"action":"take"}')
    admin("/api/turn", '{"azimuth":123}')
    page.execute_cdp_cmd("Network.emulateNetworkConditions", dict(network, offline=False))
    wait_for("the page shows the target turned to meanwhile", lambda: text(page, "target") == "123°")
    wait_for("the page says it is connected again", lambda: not shown(page, "offline"))
    admin("/api/turn", '{"azimuth":124}')
    wait_for("the page follows the live state again", lambda: text(page, "target") == "124°")


def stop_station(station):
    old = next(process for process in processes if process.args == station)
    processes.remove(old)
    old.terminate()
    old.wait()


def restart(page, url, port, station, simulator):
    """The station restarts under an open page: it says it is disconnected at
    once, greys the compass and turns its controls off; once the station is
    back, the page's session is still good, so it follows the live state
    again, with no target before anything is sent. Restarted once more with
    its sessions file gone, the session is gone too, so the page asks for a
    login, saying why; then it follows the live state again."""
    stop_station(station)
    wait_for("the page says it is disconnected", lambda: shown(page, "offline"))
    if "offline" not in page.find_element(By.TAG_NAME, "body").get_attribute("class").split():
        fail("the compass of a disconnected page is not grey")
    if button(page, "Rotate").is_enabled():
        fail("Rotate is enabled on a disconnected page")
    if not button(page, "Stop").is_enabled():
        fail("Stop is off on a disconnected page")
    serve(station, env, port)
    wait_for("the page is connected again, still logged in", lambda: not shown(page, "offline"))
    if not shown(page, "station"):
        fail("the restarted station sent the page back to the login form")
    wait_for("nothing sent since the restart: no target", lambda: text(page, "target") == "–")
    if shown(page, "targetNeedle"):
        fail("the restarted station's page shows a target needle though nothing was sent")

    stop_station(station)
    wait_for("the page says it is disconnected", lambda: shown(page, "offline"))
    os.remove(os.path.join(home, "vurn", "web-sessions"))
    serve(station, env, port)
    wait_for("the page asks for a login again",
             lambda: page.find_element(By.ID, "login").is_displayed()
             and "session has ended" in text(page, "message"))
    # On the same page, not a new one.
    log_in(page, url, "alice", load=False)
    if shown(page, "offline"):
        fail("the page still says it is disconnected")
    # Someone else turns the antenna: the page follows, live.
    log_in_by_api(url, "carol")("/api/turn", '{"azimuth":77}')
    wait_for("the restarted station's target is shown", lambda: text(page, "target") == "77°")
    wait_for("Rotate is on again", lambda: button(page, "Rotate").is_enabled())
    wait_for("M077 is sent", lambda: simulator.received("M077"))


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
                       f"[station]\nlocator=JO65HP\n[web]\nlisten=127.0.0.1:{port}\n"
                       f"[presets]\nEurope=200\n")
    url = serve([vurn, "--headless"], environment, port)

    driver = browser()
    log_in(driver, url, "alice")
    choice = Select(driver.find_element(By.NAME, "rotor"))
    names = rotor_choices(driver)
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

    # A turn to a locator: the map, drawn by vurn --map, below the live
    # compass, while the rotor aimed points along its path.
    field = driver.find_element(By.NAME, "locator")
    field.send_keys("FN42")
    field.send_keys(Keys.ENTER)
    wait_for("the map is shown", lambda: map_shown(driver, "FN42"))
    if not driver.find_element(By.ID, "compass").is_displayed():
        fail("the compass is not shown beside the map")
    # Drawn at the size it is shown, for the screen's pixel ratio; the
    # antenna's heading over it, and what it shows said beneath it.
    wait_for("the map is drawn at the size it is shown", lambda: map_drawn_as_shown(driver, 1))
    wait_for("the map shows the antenna's heading", lambda: driver.execute_script(
        "const h = lastState.rotors[chosen].heading;"
        "return h !== null && document.getElementById('mapHeading').getAttribute('transform')"
        " === `rotate(${h})`;"))
    # (A needle straight up or across has no area, which selenium counts
    # as not shown: its style says.)
    if not driver.execute_script("const n = document.getElementById('mapHeading');"
                                 "return getComputedStyle(n).display !== 'none'"
                                 " && getComputedStyle(n).visibility === 'visible';"):
        fail("the heading's needle is not drawn over the map")
    caption = text(driver, "mapCaption")
    if not caption.startswith("Path to FN42: ") or "Antenna heading: " not in caption:
        fail(f"the map is described as '{caption}'")
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 375, "height": 812, "deviceScaleFactor": 3, "mobile": False})
    wait_for("the map is drawn for a screen of 3 pixels a pixel", lambda: map_drawn_as_shown(driver, 3))
    resize(driver, 390, 844)
    wait_for("the map is drawn at the size it is shown again", lambda: map_drawn_as_shown(driver, 1))
    if screenshots:
        driver.save_screenshot(os.path.join(screenshots, "two-rotors.png"))
    # The other rotor does not point there: no map for it.
    choice.select_by_visible_text("Tribander")
    wait_for("no map for the rotor not aimed", lambda: not map_shown(driver, "FN42"))
    choice.select_by_visible_text("40m Yagi")
    wait_for("the map again for the rotor aimed", lambda: map_shown(driver, "FN42"))
    # Parked, it points along the path no more: the compass shows the new
    # target, and no map is left, for this page or a new one.
    button(driver, "Park").click()
    wait_for("the parked rotor's target is shown", lambda: text(driver, "target") == "0°")
    wait_for("the map goes after Park", lambda: not map_shown(driver, "FN42"))
    if not driver.find_element(By.ID, "compass").is_displayed():
        fail("the compass is not shown after Park")
    viewer = browser()
    log_in(viewer, url, "alice")
    Select(viewer.find_element(By.NAME, "rotor")).select_by_visible_text("40m Yagi")
    wait_for("a new page shows the parked target", lambda: text(viewer, "target") == "0°")
    if map_shown(viewer, "FN42") or not viewer.find_element(By.ID, "compass").is_displayed():
        fail("a new page shows the map of a path no rotor points along")

    # A call: the bearing of its entity from the station's locator (Japan
    # from JO65HP), and the entity named; then the button of a preset.
    field = driver.find_element(By.NAME, "call")
    field.send_keys("ja1xyz")
    field.send_keys(Keys.ENTER)
    wait_for("a call sends M042 to the second rotor", lambda: second.received("M042"))
    wait_for("the page names the call's entity", lambda: text(driver, "aimedAt") == "JA1XYZ (Japan)")
    # The long path is for one call: the next goes the short way again.
    long_path = driver.find_element(By.NAME, "long")
    long_path.click()
    field.send_keys(Keys.ENTER)
    wait_for("a call's long path sends M222", lambda: second.received("M222"))
    wait_for("the long path box is cleared once used", lambda: not long_path.is_selected())
    field.send_keys(Keys.ENTER)
    wait_for("the next call goes the short way", lambda: second.lines.count("received M042") == 2)
    button(driver, "Europe 200°").click()
    wait_for("a preset sends M200 to the second rotor", lambda: second.received("M200"))
    if first.received("M042") or first.received("M200"):
        fail("the first rotor was turned to the call or the preset")


class Broker:
    """Debian's mosquitto with the README's configuration and ACL as written
    (their paths and port put in place, the listener on loopback), a CA and
    certificates made with openssl for the test, accounts made with
    mosquitto_passwd."""

    def __init__(self, accounts):
        self.dir = tempfile.mkdtemp(dir=home)
        self.port = free_port()
        self.run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", self.path("ca.key"), "-out", self.path("ca.pem"), "-days", "2",
                 "-subj", "/CN=VURN test shack CA")
        self.certificate("broker", "subjectAltName=IP:127.0.0.1")
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")) as readme:
            text = readme.read()
        config = self.block(text, "conf").replace("/etc/mosquitto/vurn/", self.dir + "/")
        config = re.sub(r"^listener 8883$", f"listener {self.port} 127.0.0.1", config, flags=re.M)
        # The broker stays the test's own user, who made its files.
        config += f"user {pwd.getpwuid(os.geteuid()).pw_name}\n"
        self.write("mosquitto.conf", config)
        self.write("acl", self.block(text, "acl"))
        for number, name in enumerate(accounts):
            self.run("mosquitto_passwd", "-b", *(["-c"] if number == 0 else []), self.path("passwd"),
                     name, f"{name}-secret")
            self.write(f"{name}.password", f"{name}-secret\n")
            os.chmod(self.path(f"{name}.password"), 0o600)
            self.certificate(name, "extendedKeyUsage=clientAuth")
        mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
        processes.append(subprocess.Popen([mosquitto, "-c", self.path("mosquitto.conf")],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for("the broker listens", lambda: serves(self.port))

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w") as file:
            file.write(text)

    @staticmethod
    def run(*command):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @staticmethod
    def block(text, kind):
        start = text.index(f"```{kind}\n") + len(kind) + 4
        return text[start:text.index("```", start)]

    def certificate(self, name, extension):
        self.write(f"{name}.ext", extension)
        base = self.path(name)
        self.run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", base + ".key", "-out", base + ".csr", "-subj", f"/CN={name}")
        self.run("openssl", "x509", "-req", "-in", base + ".csr", "-CA", self.path("ca.pem"), "-CAkey",
                 self.path("ca.key"), "-CAcreateserial", "-out", base + ".pem", "-days", "2",
                 "-extfile", base + ".ext")

    def settings(self, name):
        """The [mqtt] section of a VURN of account `name`."""
        return (f"[mqtt]\nbroker=127.0.0.1:{self.port}\nstation={name}\nuser={name}\n"
                f"passwordFile={self.path(name + '.password')}\ncafile={self.path('ca.pem')}\n"
                f"certfile={self.path(name + '.pem')}\nkeyfile={self.path(name + '.key')}\ntls=on\n")

    def publish(self, name, topic, payload):
        """A message sent as account `name`, as mosquitto_pub sends it."""
        self.run("mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.port), "--cafile", self.path("ca.pem"),
                 "--cert", self.path(name + ".pem"), "--key", self.path(name + ".key"), "-u", name,
                 "-P", f"{name}-secret", "-t", topic, "-m", payload)


def position_page():
    """An operating position's page, op1, lists the Tribander of shack-1,
    another station on the shack's broker, after its own rotor: with its
    holder (a third position, op2), refused while op2 holds it, turned
    on its owner's line once op2 gives it up, and a turn its owner refuses
    said when the owner's answer comes."""
    if not shutil.which("mosquitto") and not os.path.exists("/usr/sbin/mosquitto"):
        print("mosquitto is missing: the position's page is left out")
        return
    broker = Broker(["shack-1", "op1", "op2", "op3"])
    # op3 has no rotor of its own: before any station's is listed its page
    # says so and offers nothing to turn.
    bare_config = os.path.join(home, "op3")
    os.makedirs(os.path.join(bare_config, "vurn"))
    bare_port = free_port()
    with open(os.path.join(bare_config, "vurn", "vurn.conf"), "w") as file:
        file.write("[rotator]\nmodel=none\n" + broker.settings("op3")
                   + f"[web]\nlisten=127.0.0.1:{bare_port}\n")
    bare_environment = dict(env, XDG_CONFIG_HOME=bare_config)
    add_user("carol", "control", bare_environment)
    bare = browser(1280, 900)
    log_in(bare, serve([vurn, "--headless"], bare_environment, bare_port), "carol")
    wait_for("a position with no rotor says so", lambda: text(bare, "link") == "no rotor yet")
    if button(bare, "Rotate").is_enabled():
        fail("Rotate is offered with no rotor to turn")

    owner_config, position_config = os.path.join(home, "shack-1"), os.path.join(home, "op1")
    tribander, own = Simulator("tribander"), Simulator("own")
    for config, settings in ((owner_config, f"[rotator]\nport={tribander.link}\nname=Tribander\nmax=300\n"
                              + broker.settings("shack-1")),
                             (position_config, f"[rotator]\nport={own.link}\n"
                              + broker.settings("op1"))):
        os.makedirs(os.path.join(config, "vurn"))
        with open(os.path.join(config, "vurn", "vurn.conf"), "w") as file:
            file.write(settings)
    processes.append(subprocess.Popen([vurn, "--headless"], env=dict(env, XDG_CONFIG_HOME=owner_config)))
    environment = dict(env, XDG_CONFIG_HOME=position_config)
    add_user("alice", "control", environment)
    port = free_port()
    with open(os.path.join(position_config, "vurn", "vurn.conf"), "a") as file:
        file.write(f"[web]\nlisten=127.0.0.1:{port}\n")
    url = serve([vurn, "--headless"], environment, port)

    driver = browser(1280, 900)
    log_in(driver, url, "alice")
    choice = Select(driver.find_element(By.NAME, "rotor"))
    name = "Tribander at shack-1"
    wait_for("the position with no rotor shows the other station's",
             lambda: text(bare, "link") == "open" and button(bare, "Rotate").is_enabled())
    wait_for("the position lists the other station's rotor",
             lambda: rotor_choices(driver) == ["Rotor 1", name])
    owners = driver.execute_script("return lastState.rotors.map((rotor) => rotor.station)")
    if owners != ["", "shack-1"]:
        fail(f"the state names the rotors' stations {owners}")
    # op2 takes it: the choice and Control say who, and since when.
    broker.publish("op2", "vurn/shack-1/rotor/tribander/control/op2", "take")
    wait_for("the choice names the holder",
             lambda: rotor_choices(driver) == ["Rotor 1", f"{name} — held by op2"])
    choice.select_by_index(1)
    wait_for("Control names the holder", lambda: text(driver, "controlledBy") == "op2")
    if not re.fullmatch(r"since \d\d:\d\d UTC", text(driver, "controlledSince")):
        fail(f"the holder's time is shown as '{text(driver, 'controlledSince')}'")
    rotate(driver, 90)
    wait_for("the refusal names the holder and the rotor",
             lambda: f"op2 has control of {name}." in text(driver, "message"))
    # Given up: the turn reaches the owner's line, and the position's own
    # rotor is left alone.
    broker.publish("op2", "vurn/shack-1/rotor/tribander/control/op2", "release")
    wait_for("the choice says the rotor is free",
             lambda: rotor_choices(driver)[1:] == [name])
    rotate(driver, 90)
    wait_for("Rotate at the position sends M090 on the owner's line", lambda: tribander.received("M090"))
    # Past the owner's range: passed on, refused there, and said so here.
    rotate(driver, 320)
    wait_for("the owner's refusal is said",
             lambda: text(driver, "message").startswith(f"{name}: ")
             and "300" in text(driver, "message"))
    if "error" not in driver.find_element(By.ID, "message").get_attribute("class"):
        fail("the owner's refusal is not shown as one")
    if any(line.startswith("received M") for line in own.lines):
        fail(f"the position's own rotor got {own.lines}")
    if [line for line in tribander.lines if line.startswith("received M")] != ["received M090"]:
        fail(f"the owner's rotor got {tribander.lines}")


def sky_and_elevation():
    """An azimuth-elevation rotor that turns over the top: the elevation
    typed goes with Rotate and its arc, a half circle, shows it beside the
    compass; Track the Sun stays pressed while the rotor follows the Sun,
    until Stop."""
    config = os.path.join(home, "azimuth-elevation")
    os.makedirs(os.path.join(config, "vurn"))
    environment = dict(env, XDG_CONFIG_HOME=config)
    add_user("alice", "control", environment)
    simulator = Simulator("azel")
    port = free_port()
    with open(os.path.join(config, "vurn", "vurn.conf"), "w") as settings:
        settings.write(f"[rotator]\nport={simulator.link}\nelevation=true\nelmax=180\n"
                       f"[station]\nlocator=JO65HP\n[web]\nlisten=127.0.0.1:{port}\n")
    url = serve([vurn, "--headless"], environment, port)

    driver = browser()
    log_in(driver, url, "alice")
    dial = driver.find_element(By.ID, "elevationDial")
    if not dial.is_displayed():
        fail("an azimuth-elevation rotor's page shows no elevation arc")
    if "half" not in dial.get_attribute("class").split():
        fail("the elevation arc of a rotor that turns to 180 degrees is no half circle")
    field = driver.find_element(By.NAME, "elevation")
    field.send_keys("120")
    rotate(driver, 90)
    wait_for("Rotate sends W090 120", lambda: simulator.received("W090 120"))
    # The page shows the antenna's bearing: over the top at 90 degrees it
    # looks towards 270, 60 degrees up; the flip is the line's alone.
    wait_for("the page shows the elevation", lambda: text(driver, "elevation") == "60°")
    if text(driver, "message") != "Turning to 270°, elevation 60°.":
        fail(f"the bar says '{text(driver, 'message')}' of the turn over the top")
    if text(driver, "target") != "270°":
        fail(f"the page shows the target {text(driver, 'target')}, not the antenna's bearing 270°")
    needle = driver.find_element(By.ID, "elevationNeedle").get_attribute("transform")
    if needle != "rotate(-60)":
        fail(f"the elevation needle is at {needle}")
    if screenshots:
        driver.save_screenshot(os.path.join(screenshots, "elevation.png"))
    # The elevation field and the Sun's and the Moon's buttons are in sight
    # when Tab reaches them.
    focus_is_never_hidden(driver, 390, 844)

    sun = button(driver, "Track the Sun")
    sun.click()
    wait_for("Track the Sun is pressed", lambda: sun.get_attribute("aria-pressed") == "true")
    state = driver.execute_script("return lastState.rotors[0].tracking")
    if state != "sun":
        fail(f"the state follows {state}, not the Sun")
    if button(driver, "Track the Moon").get_attribute("aria-pressed") != "false":
        fail("Track the Moon is pressed while the Sun is followed")
    button(driver, "Stop").click()
    wait_for("Stop sends S", lambda: simulator.received("S"))
    wait_for("Track the Sun is no longer pressed after Stop", lambda: sun.get_attribute("aria-pressed") == "false")
    if driver.execute_script("return lastState.rotors[0].tracking") is not None:
        fail("the rotor still follows a body after Stop")
    # The page says why the following ended, not only the log.
    wait_for("the page says the Sun is no longer followed",
             lambda: text(driver, "tracking") == "Rotor 1 no longer follows the Sun: it was stopped.")


def map_drawn_as_shown(driver, ratio):
    """The map is shown, and its picture has as many pixels as the screen
    shows it on, `ratio` to a pixel of the page, laid out for that ratio."""
    natural, width, src = driver.execute_script(
        "const m = document.getElementById('map');"
        "return [m.complete && !m.hidden ? m.naturalWidth : 0, m.getBoundingClientRect().width, m.src];")
    scaled = ("&scale=" in src) == (ratio != 1) and (ratio == 1 or f"scale={ratio}&" in src)
    return scaled and natural > 0 and abs(natural - width * ratio) <= ratio


def map_shown(driver, locator):
    return driver.execute_script(
        "const m = document.getElementById('map');"
        "return !m.hidden && m.complete && m.naturalWidth > 0 && m.alt.includes(arguments[0]);", locator)


try:
    main()
finally:
    for driver in browsers:
        driver.quit()
    for process in reversed(processes):
        process.terminate()
        process.wait()
    shutil.rmtree(home, ignore_errors=True)
