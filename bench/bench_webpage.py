#!/usr/bin/python3
"""The station's web page from loading to its first state shown, in Debian's
chromium (headless, driven by selenium), against vurn --headless on
loopback: a row of the benchmark table.

    bench_webpage.py VURN [LOADS]

The time is the page's own: from the navigation's start to the mark the
page sets when it shows its first state (the page, its script, then
/api/state), with a session already logged in."""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

vurn = sys.argv[1]
loads = int(sys.argv[2]) if len(sys.argv) > 2 else 30
home = tempfile.mkdtemp(prefix="vurn-bench-")
env = dict(os.environ, XDG_CONFIG_HOME=home)
env.pop("DISPLAY", None)

with socket.socket() as probe:
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
subprocess.run([vurn, "--add-user", "bench", "--role", "view"], input="bench-password\n", text=True,
               env=env, check=True, stderr=subprocess.DEVNULL)
station = subprocess.Popen([vurn, "--headless", "--port", "/dev/vurn-bench-no-such-port",
                            "--web", f"127.0.0.1:{port}"], env=env, stderr=subprocess.DEVNULL)
options = webdriver.ChromeOptions()
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 f"--user-data-dir={tempfile.mkdtemp(dir=home)}"):
    options.add_argument(argument)
driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
try:
    while socket.socket().connect_ex(("127.0.0.1", port)) != 0:
        time.sleep(0.01)
    url = f"http://127.0.0.1:{port}/"
    driver.get(url)
    form = WebDriverWait(driver, 20).until(lambda d: d.find_element(By.ID, "login"))
    WebDriverWait(driver, 20).until(lambda d: form.is_displayed())
    form.find_element(By.NAME, "user").send_keys("bench")
    form.find_element(By.NAME, "password").send_keys("bench-password\n")
    WebDriverWait(driver, 20).until(lambda d: d.find_element(By.ID, "station").is_displayed())
    mark = "return performance.getEntriesByName('vurn-first-state').map(e => e.startTime)[0]"
    times = []
    for _ in range(loads):
        driver.get(url)
        times.append(WebDriverWait(driver, 20).until(lambda d: d.execute_script(mark)))
finally:
    driver.quit()
    station.terminate()
    station.wait()
    shutil.rmtree(home, ignore_errors=True)

times.sort()
p95 = times[min(len(times) - 1, int(len(times) * 0.95))]
print(f"| Web page: loading to the first state shown, logged in ({loads} loads) | median "
      f"{statistics.median(times):.1f} ms, p95 {p95:.1f} ms | Debian's chromium headless on loopback; "
      f"the page, its script and /api/state |")
