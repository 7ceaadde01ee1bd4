#!/usr/bin/python3
"""An interactive client for trying the hall by hand, on Debian's python3-websockets.

Every line typed or pasted is sent as one text message; every message from the hall is
printed as "< text". The hall sends its replies as binary frames, which the module's own
client (python3 -m websockets) shows only as hex digits. Ctrl-D or Ctrl-C ends it.

  scripts/client.py [--ping SECONDS] ws://127.0.0.1:8100/

The hall closes a connection that sent nothing for 180 seconds, so the client sends
{"Msg":"ping","Data":"keep-alive"} every 60 seconds (--ping SECONDS to change it, --ping 0
for none); the hall's answers to these are not shown. In a line sent, $SESSION stands for
the session token ("Session") of the last login reply received, so a token login can be
pasted as it is; a line holding $SESSION before any login reply waits up to 5 s for one.
Lines starting with # are not sent, so a file of messages can be the input:

  scripts/client.py ws://127.0.0.1:8100/ < scripts/demo_messages.txt

At the end of input the client waits for the replies (until nothing has arrived for a second,
at most 15 s) and then closes the connection. When the connection ends the client says how:
the close code and reason the hall sent, or that it closed without a close frame.
"""

import argparse
import asyncio
import json
import os
import sys
import threading
import time

import websockets

KEEP_ALIVE = json.dumps({"Msg": "ping", "Data": "keep-alive"}, separators=(",", ":"))
LOGINS = ("login", "loginByIMei", "loginByToken", "loginBySection")
QUIET = 1.0  # seconds without a message that end the wait for replies at the end of input
LAST_WAIT = 15.0  # the longest wait for replies at the end of input
TOKEN_WAIT = 5.0  # the longest wait for a login reply when a line needs $SESSION


class Session:
    def __init__(self):
        self.token = ""  # "Session" of the last login reply
        self.got_token = asyncio.Event()
        self.last_message = time.monotonic()  # when the hall's last message arrived


def is_keep_alive(text):
    try:
        msg = json.loads(text)
    except ValueError:
        return False
    return isinstance(msg, dict) and msg.get("Msg") == "ping" and msg.get("Data") == "keep-alive"


def remember_token(text, session):
    try:
        msg = json.loads(text)
        if msg.get("Msg") in LOGINS:
            token = json.loads(msg.get("Data", "")).get("Session", "")
            if token:
                session.token = token
                session.got_token.set()
    except (ValueError, AttributeError):
        pass


def ending(ws):
    """How the connection ended, in words."""
    code, reason = ws.close_code, ws.close_reason
    if code is None or code == 1006:
        return ("Connection closed by the hall without a close frame (code 1006). The hall does that "
                "after a failed login (login_failed), when it closes a session that sent nothing "
                "for 180 s, or when it stops.")
    text = f"Connection closed: code {code}"
    if reason:
        text += f", reason {reason!r}"
    return text + "."


async def show(ws, session):
    try:
        async for msg in ws:
            session.last_message = time.monotonic()
            text = msg.decode("utf-8", "replace") if isinstance(msg, bytes) else msg
            if is_keep_alive(text):
                continue
            remember_token(text, session)
            print(f"< {text}", flush=True)
    except websockets.ConnectionClosed:
        pass
    print(ending(ws), flush=True)


async def keep_alive(ws, period):
    while True:
        await asyncio.sleep(period)
        await ws.send(KEEP_ALIVE)


def read_lines(loop, lines):
    """Reads the input in a thread of its own (a terminal, a pipe or a file alike)."""
    for line in sys.stdin:
        loop.call_soon_threadsafe(lines.put_nowait, line)
    loop.call_soon_threadsafe(lines.put_nowait, "")


async def wait_for_replies(session):
    start = time.monotonic()
    while True:
        now = time.monotonic()
        if now - max(session.last_message, start) >= QUIET or now - start >= LAST_WAIT:
            return
        await asyncio.sleep(0.1)


async def send_lines(ws, session):
    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()
    threading.Thread(target=read_lines, args=(loop, lines), daemon=True).start()
    while True:
        line = await lines.get()
        if not line:  # end of input
            print("End of input: waiting for the replies.", flush=True)
            await wait_for_replies(session)
            print("Closing the connection.", flush=True)
            await ws.close()
            return
        line = line.rstrip("\r\n")
        if line.startswith("#"):
            continue
        if "$SESSION" in line:
            if not session.token:
                try:
                    await asyncio.wait_for(session.got_token.wait(), TOKEN_WAIT)
                except asyncio.TimeoutError:
                    print("! no login reply with a Session yet: log in first", flush=True)
                    continue
            line = line.replace("$SESSION", session.token)
        if line:
            await ws.send(line)


async def main(uri, ping):
    async with websockets.connect(uri, max_size=None, ping_interval=None) as ws:
        note = f"a ping every {ping:g} s" if ping > 0 else "no keep-alive pings"
        print(f"Connected to {uri} ({note}).", flush=True)
        session = Session()
        shown = asyncio.create_task(show(ws, session))
        sent = asyncio.create_task(send_lines(ws, session))
        tasks = {shown, sent}
        if ping > 0:
            tasks.add(asyncio.create_task(keep_alive(ws, ping)))
        done, _ = await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
        if sent in done and not shown.done():  # closed at the end of input: show how it ended
            await asyncio.wait({shown}, timeout=2)
        for t in tasks:
            t.cancel()
        for t in done:
            if not t.cancelled() and t.exception() and not isinstance(t.exception(), websockets.ConnectionClosed):
                raise t.exception()


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0], epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ping", type=float, default=60, metavar="SECONDS",
                        help="seconds between keep-alive pings (default 60; 0: none)")
    parser.add_argument("uri", help="the hall's WebSocket address, e.g. ws://127.0.0.1:8100/")
    args = parser.parse_args()
    try:
        asyncio.run(main(args.uri, args.ping))
    except KeyboardInterrupt:
        print("Interrupted: connection closed by the client.", flush=True)
    except (OSError, websockets.WebSocketException) as e:
        print(f"Failed to connect to {args.uri}: {e}.", file=sys.stderr)
        sys.exit(1)
    os._exit(0)
