#!/usr/bin/env python3
"""Checks the include direction between the subsystems under src/.

The subsystems stand in the order base < backend < gate < slots < hall: a file may include
headers of its own subsystem and of the ones below it, never of one above. The gate and the
slots reach the hall only through their own contracts (GateSink in gate/gate/sink.h, SlotSink
in slots/slotcommon/slot_sink.h), so nothing of theirs includes hall/. Nothing under src/
includes the test kit. Some headers are private to their subsystem: the hall and the slots use
the gate through gate/gate/gate.h, not through the session class.

  check_layers.py SRC_DIR      one line per wrong include, exit status 1 when there is one
  check_layers.py --self-test  plants each kind of wrong include in a scratch tree and expects
                               every one to be reported (and a clean tree to pass)
"""

import os
import re
import sys
import tempfile

ORDER = ["base", "backend", "gate", "slots", "hall"]
FORBIDDEN_EVERYWHERE = ["testkit"]
# Header -> the subsystem whose files alone may include it.
PRIVATE = {"gate/gate/client.h": "gate"}

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".ipp")


def problems(src_dir):
    found = []
    for root, _, files in os.walk(src_dir):
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
            own = rel.split("/", 1)[0]
            if own not in ORDER:
                continue  # files at the top of src/ (the Asio build unit) belong to no layer
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    top = target.split("/", 1)[0]
                    where = f"src/{rel}:{number}: includes {target}"
                    if top in FORBIDDEN_EVERYWHERE:
                        found.append(f"{where}: nothing under src/ uses the test kit")
                    elif top in ORDER and ORDER.index(top) > ORDER.index(own):
                        found.append(f"{where}: {own} is below {top}")
                    elif target in PRIVATE and PRIVATE[target] != own:
                        found.append(f"{where}: private to {PRIVATE[target]}")
    return found


def self_test():
    plants = {
        "base/log/bad.cpp": '#include "backend/rpc/client.h"\n',
        "backend/rpc/bad.h": "#include <gate/gate/gate.h>\n",
        "gate/gate/bad.cpp": '#  include "hall/gatesink/sink.h"\n',
        "slots/slotcommon/bad.cpp": '#include "hall/gatesink/user.h"\n',
        "hall/gatesink/bad.cpp": '#include "testkit/fake_core.h"\n',
        "slots/games/bad.cpp": '#include "gate/gate/client.h"\n',
    }
    clean = {
        "hall/gatesink/ok.cpp": '#include "gate/gate/gate.h"\n#include "slots/slotcommon/slot_sink.h"\n',
        "gate/gate/ok.cpp": '#include "gate/gate/client.h"\n#include "base/log/log.h"\n',
        "slots/games/ok.cpp": '#include "gate/gate/gate.h"\n// #include "hall/x.h" is text\n',
        "asio_impl.cpp": '#include "hall/anything.h"\n',
    }
    with tempfile.TemporaryDirectory() as d:
        for rel, text in clean.items():
            os.makedirs(os.path.dirname(os.path.join(d, rel)) or d, exist_ok=True)
            with open(os.path.join(d, rel), "w") as f:
                f.write(text)
        if problems(d):
            print("self-test: a clean tree was reported:", *problems(d), sep="\n  ")
            return 1
        for rel, text in plants.items():
            os.makedirs(os.path.dirname(os.path.join(d, rel)), exist_ok=True)
            with open(os.path.join(d, rel), "w") as f:
                f.write(text)
        found = problems(d)
        missed = [rel for rel in plants if not any(p.startswith(f"src/{rel}:") for p in found)]
        if missed or len(found) != len(plants):
            print("self-test: planted includes not reported exactly once:", *missed, *found, sep="\n  ")
            return 1
    print(f"self-test: {len(plants)} planted includes reported, clean tree passed")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = problems(argv[1])
    for p in found:
        print(p)
    if found:
        print(f"{len(found)} include(s) against the layering (base < backend < gate < slots < hall)")
        return 1
    print("layering: every include goes downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
