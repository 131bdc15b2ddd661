#!/usr/bin/env python3
"""vurn --headless from its start to its rotctld port taking connections, and
its peak resident set once listening: a row of the benchmark table.

    bench_headless.py VURN [RUNS]

The controller named does not exist, so the station serves with no link, as
a shack computer does while the adapter is unplugged; the start-up does not
wait for a link either way."""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

vurn = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
env["XDG_CONFIG_HOME"] = tempfile.mkdtemp()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


startup_ms = []
peak_mib = []
for _ in range(runs):
    port = free_port()
    start = time.perf_counter()
    process = subprocess.Popen(
        [vurn, "--headless", "--port", "/dev/vurn-bench-no-such-port", "--listen", f"127.0.0.1:{port}"],
        stderr=subprocess.DEVNULL, env=env)
    while True:
        with socket.socket() as client:
            if client.connect_ex(("127.0.0.1", port)) == 0:
                break
        time.sleep(0.0002)
    startup_ms.append((time.perf_counter() - start) * 1000)
    with open(f"/proc/{process.pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                peak_mib.append(int(line.split()[1]) / 1024)
    process.terminate()
    process.wait()

startup_ms.sort()
p99 = startup_ms[min(len(startup_ms) - 1, int(len(startup_ms) * 0.99))]
print(f"| vurn --headless, start to rotctld listening ({runs} runs) | median "
      f"{statistics.median(startup_ms):.1f} ms, p99 {p99:.1f} ms; peak RSS {statistics.median(peak_mib):.1f} MiB "
      f"| goal: median under 50 ms, peak RSS under 20 MiB, no GUI library (e2e_headless checks the maps) |")
