"""Throughput of the agent's POST /v1/check on one and two clients, next to
`kestrom check` run in a loop and to Finger_Match alone, on the same card
scan and live image. Not a test: run by hand on a quiet machine.

Usage: python3 agent/bench/check_throughput.py [BUILD_DIR] [CHECKS] [--wine PREFIX WINDOWS_BIN]

With --wine, the agent measured is WINDOWS_BIN/kestrom-agent.exe under wine64
in the Wine prefix PREFIX (scripts/wine64-run.sh), and only the agent.

The agent's own CPU time per check is read from /proc, so that the client's
share (this Python program on the same machine) can be told apart.
"""
import ctypes
import http.client
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import uuid

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
args = sys.argv[1:]
wine = None
if "--wine" in args:
    at = args.index("--wine")
    wine = args[at + 1:at + 3]
    del args[at:at + 3]
build = args[0] if len(args) > 0 else os.path.join(root, "build")
checks = int(args[1]) if len(args) > 1 else 300
card_path = os.path.join(root, "samples", "card-layout3.bmp")
live_path = os.path.join(root, "samples", "live-holder.pgm")
card = open(card_path, "rb").read()
live = open(live_path, "rb").read()
expected = b'"score":4155'


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def form():
    boundary = uuid.uuid4().hex

    def part(name, data, filename=None):
        head = f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"'
        if filename:
            head += f'; filename="{filename}"'
        return (head + "\r\n\r\n").encode() + data + b"\r\n"

    body = part("card", card, "card.bmp") + part("layout", b"3") + part("live", live, "live.pgm")
    return body + f"--{boundary}--\r\n".encode(), f"multipart/form-data; boundary={boundary}"


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def agent_run(port, clients, total):
    body, content_type = form()
    headers = {"Content-Type": content_type, "Host": f"127.0.0.1:{port}"}
    sizes = []

    def client(n):
        connection = http.client.HTTPConnection("127.0.0.1", port)
        for _ in range(n):
            connection.request("POST", "/v1/check", body, headers)
            answer = connection.getresponse()
            data = answer.read()
            if answer.status != 200 or expected not in data:
                raise RuntimeError(f"unexpected answer {answer.status}: {data[:200]!r}")
        sizes.append(len(data))
        connection.close()

    threads = [threading.Thread(target=client, args=(total // clients,)) for _ in range(clients)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - start, sizes[0]


def main():
    port = free_port()
    if wine:
        # wine64-run.sh becomes the Windows process (exec): its pid is the agent's.
        command = [os.path.join(root, "scripts", "wine64-run.sh"), wine[0], os.path.join(wine[1], "kestrom-agent.exe")]
    else:
        command = [os.path.join(build, "bin", "kestrom-agent")]
    agent = subprocess.Popen(command + ["--listen", f"127.0.0.1:{port}"], stderr=subprocess.DEVNULL)
    try:
        for _ in range(400 if wine else 100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
                break
            except OSError:
                time.sleep(0.05)
        agent_run(port, 1, 20)  # warm up: libraries, buffers, the allocator
        for clients in (1, 2):
            cpu = cpu_seconds(agent.pid)
            wall, size = agent_run(port, clients, checks)
            cpu = cpu_seconds(agent.pid) - cpu
            print(f"/v1/check, {clients} client(s): {checks / wall:6.1f} checks/s, {1000 * wall / checks:5.2f} ms wall "
                  f"per check, agent CPU {1000 * cpu / checks:5.2f} ms per check, answer {size} bytes")
    finally:
        agent.send_signal(signal.SIGINT if wine else signal.SIGTERM)  # Wine hands SIGINT on as Ctrl-C
        agent.wait()
    if wine:
        return

    kestrom = os.path.join(build, "bin", "kestrom")
    runs = max(20, checks // 5)
    start = time.perf_counter()
    for _ in range(runs):
        out = subprocess.run([kestrom, "check", "--card", card_path, "--layout", "3", "--live", live_path], capture_output=True, text=True)
        if "score=4155" not in out.stdout:
            raise RuntimeError(out.stdout + out.stderr)
    wall = time.perf_counter() - start
    print(f"kestrom check in a loop: {runs / wall:6.1f} checks/s, {1000 * wall / runs:5.2f} ms per check")

    lib = ctypes.CDLL(os.path.join(build, "lib", "libkestrom.so"))
    width, height = int.from_bytes(card[18:22], "little", signed=True), int.from_bytes(card[22:26], "little", signed=True)
    rgb = ctypes.create_string_buffer(width * abs(height) * 3)
    lib.Convert24BmpToRaw(card_path.encode(), rgb)
    window = ctypes.create_string_buffer(260 * 294)
    lib.GetFinger8BitFromID24Bit300Dpi(rgb, window, width, abs(height), 3)
    pixels = ctypes.create_string_buffer(live[-248 * 292:], 248 * 292)
    score = ctypes.c_int32()
    runs = checks * 2
    start = time.perf_counter()
    for _ in range(runs):
        if lib.Finger_Match(pixels, window, 3, ctypes.byref(score)) != 0 or score.value != 4155:
            raise RuntimeError(f"Finger_Match gave score {score.value}")
    wall = time.perf_counter() - start
    print(f"Finger_Match alone:      {runs / wall:6.1f} calls/s,  {1000 * wall / runs:5.2f} ms per call")


main()
