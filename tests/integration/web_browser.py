#!/usr/bin/env python3
"""Drives headless Chromium through its DevTools protocol, for the site office's page test.

    web_browser.py CHROMIUM URL WIDTH HEIGHT

Opens URL in a phone-sized window, then reads commands from stdin, one a line, and answers each
with one line on stdout:
    wait SECONDS EXPRESSION   polls the JavaScript EXPRESSION every 50 ms until it is true:
                              "ok MILLISECONDS" or "timeout LAST-VALUE"
    eval EXPRESSION           "value JSON"
    shot FILE                 a PNG of the window into FILE: "ok"
    scripts off|on            the page's own JavaScript off or on (for what follows): "ok"
    go URL                    opens URL: "ok"
    quit
Only the standard library: a WebSocket client of a few lines is enough for the protocol.
"""
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request


class DevTools:
    def __init__(self, ws_url):
        rest = ws_url[len("ws://"):]
        hostport, path = rest.split("/", 1)
        host, port = hostport.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise RuntimeError("DevTools closed the handshake")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("DevTools refused the WebSocket: " + head.decode(errors="replace"))
        self.next_id = 0

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("DevTools connection closed")
            data += chunk
        return data

    def _frame(self):
        b0, b1 = self._read(2)
        length = b1 & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._read(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._read(8))[0]
        return b0 & 0x0F, self._read(length)

    def call(self, method, **params):
        self.next_id += 1
        payload = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
        message = b""
        while True:
            opcode, data = self._frame()
            if opcode in (0x1, 0x0):
                message += data
                try:
                    reply = json.loads(message)
                except ValueError:
                    continue  # a continued frame
                message = b""
                if reply.get("id") == self.next_id:
                    if "error" in reply:
                        raise RuntimeError(f"{method}: {reply['error']}")
                    return reply.get("result", {})
            elif opcode == 0x8:
                raise RuntimeError("DevTools closed the connection")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result.get("result", {}).get("value")


def main():
    chromium, url, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    profile = tempfile.mkdtemp(prefix="orb-web-browser-")
    browser = subprocess.Popen(
        [chromium, "--headless", "--disable-gpu", "--no-sandbox", "--no-first-run", "--disable-extensions",
         "--disable-background-networking", "--disable-sync", "--remote-debugging-port=0",
         "--remote-debugging-address=127.0.0.1", f"--user-data-dir={profile}", f"--window-size={width},{height}",
         "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.time() + 30
        while not (os.path.exists(port_file) and open(port_file).read().count("\n") >= 1):
            if time.time() > deadline or browser.poll() is not None:
                print("error chromium did not open its DevTools port", flush=True)
                return 1
            time.sleep(0.05)
        port = int(open(port_file).read().split("\n")[0])
        pages = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10))
        page = next(p for p in pages if p.get("type") == "page")
        tools = DevTools(page["webSocketDebuggerUrl"])
        tools.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=True)
        tools.call("Page.enable")
        tools.call("Page.navigate", url=url)
        print("ready", flush=True)
        for line in sys.stdin:
            command, _, rest = line.rstrip("\n").partition(" ")
            if command == "wait":
                seconds, _, expression = rest.partition(" ")
                start = time.monotonic()
                value = None
                while True:
                    try:
                        value = tools.evaluate(expression)
                    except RuntimeError as e:  # the page is between documents
                        value = str(e)
                    if value is True:
                        print(f"ok {int((time.monotonic() - start) * 1000)}", flush=True)
                        break
                    if time.monotonic() - start > float(seconds):
                        print(f"timeout {json.dumps(value)}", flush=True)
                        break
                    time.sleep(0.05)
            elif command == "eval":
                print("value " + json.dumps(tools.evaluate(rest)), flush=True)
            elif command == "shot":
                data = tools.call("Page.captureScreenshot", format="png")["data"]
                with open(rest, "wb") as f:
                    f.write(base64.b64decode(data))
                print("ok", flush=True)
            elif command == "scripts":
                tools.call("Emulation.setScriptExecutionDisabled", value=(rest == "off"))
                print("ok", flush=True)
            elif command == "go":
                tools.call("Page.navigate", url=rest)
                print("ok", flush=True)
            elif command == "quit":
                break
            else:
                print("error unknown command " + command, flush=True)
        return 0
    finally:
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
