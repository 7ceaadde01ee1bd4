#!/usr/bin/python3
"""An interactive client for trying the hall by hand, on Debian's python3-websockets.

Every line typed or pasted is sent as one text message; every message from the hall is
printed as "< text". The hall sends its replies as binary frames, which the module's own
client (python3 -m websockets) shows only as hex digits. Ctrl-D or Ctrl-C ends it.

  scripts/client.py ws://127.0.0.1:8100/
"""

import asyncio
import os
import sys

import websockets


async def show(ws):
    try:
        async for msg in ws:
            text = msg.decode("utf-8", "replace") if isinstance(msg, bytes) else msg
            print(f"< {text}", flush=True)
        print(f"Connection closed: code {ws.close_code}.", flush=True)
    except websockets.ConnectionClosed as closed:
        print(f"Connection closed: {closed}.", flush=True)


async def send_lines(ws):
    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()
    loop.add_reader(sys.stdin.fileno(), lambda: lines.put_nowait(sys.stdin.readline()))
    while True:
        line = await lines.get()
        if not line:  # end of input
            return
        line = line.rstrip("\r\n")
        if line:
            await ws.send(line)


async def main(uri):
    async with websockets.connect(uri, max_size=None) as ws:
        print(f"Connected to {uri}.", flush=True)
        tasks = {asyncio.create_task(show(ws)), asyncio.create_task(send_lines(ws))}
        await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
        for t in tasks:
            t.cancel()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    try:
        asyncio.run(main(sys.argv[1]))
    except KeyboardInterrupt:
        pass
    except (OSError, websockets.WebSocketException) as e:
        print(f"Failed to connect to {sys.argv[1]}: {e}.", file=sys.stderr)
        sys.exit(1)
    os._exit(0)
