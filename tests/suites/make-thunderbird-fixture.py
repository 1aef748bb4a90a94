#!/usr/bin/env python3
# Drives a headless Thunderbird through Marionette (its remote protocol, JSON over TCP) and
# fills a fresh profile with mail, address books, calendars and tasks through Thunderbird's own
# services, so that every file of the fixture is written by Thunderbird itself.
# Usage: make-thunderbird-fixture.py PORT SCRIPT [TIMEOUT_MS]  (Thunderbird already started with
# --marionette)
import json, socket, sys, time

def connect(port):
    for _ in range(600):
        try:
            return socket.create_connection(("127.0.0.1", port))
        except OSError:
            time.sleep(0.2)
    sys.exit("Thunderbird's Marionette port never opened")

def read_packet(sock, buf):
    while b":" not in buf:
        buf += sock.recv(65536)
    length, rest = buf.split(b":", 1)
    length = int(length)
    while len(rest) < length:
        rest += sock.recv(65536)
    return json.loads(rest[:length]), rest[length:]

class Marionette:
    def __init__(self, port):
        self.sock = connect(port)
        self.buf = b""
        self.id = 0
        hello, self.buf = read_packet(self.sock, self.buf)

    def call(self, name, params):
        self.id += 1
        data = json.dumps([0, self.id, name, params]).encode()
        self.sock.sendall(str(len(data)).encode() + b":" + data)
        reply, self.buf = read_packet(self.sock, self.buf)
        if reply[2]:
            sys.exit("%s failed: %s" % (name, json.dumps(reply[2])[:2000]))
        return reply[3]

m = Marionette(int(sys.argv[1]))
m.call("WebDriver:NewSession", {"strictFileInteractability": True})
m.call("Marionette:SetContext", {"value": "chrome"})
m.call("WebDriver:SetTimeouts", {"script": int(sys.argv[3]) if len(sys.argv) > 3 else 120000})
script = open(sys.argv[2]).read()
print(json.dumps(m.call("WebDriver:ExecuteAsyncScript", {"script": script, "args": [], "sandbox": "system"})))
try:
    m.call("Marionette:Quit", {"flags": ["eForceQuit"]})
except Exception:
    pass
