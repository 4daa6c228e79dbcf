#!/usr/bin/env python3
"""How long the product is refused its database while the database password changes.

  scripts/db-password-window.py RUNTIME [--changes N]

On a laid-out runtime whose stack runs (scripts/layout-runtime.sh, then RUNTIME/runnerctl start), one
thread asks for the product's page (/quarno/) over and over while `runnerctl db-password` changes the
password N times (20), one after the other. The page says "DB OK" when the product reaches its
database with the password of its my.php and "DB ERROR" when it is refused. For each change it counts
the pages asked meanwhile and those refused, and the refused span: from the start of the first
refused page to the end of the last one. The access account is set to a new password first (the
script logs in with it); the database password ends as the last change left it.
"""
import argparse
import http.client
import json
import os
import secrets
import statistics
import subprocess
import sys
import threading
import time
from base64 import b64encode


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("runtime")
    parser.add_argument("--changes", type=int, default=20)
    args = parser.parse_args()
    ctl = os.path.join(args.runtime, "runnerctl")
    with open(os.path.join(args.runtime, "runner", "config.user.json"), encoding="utf-8") as f:
        port = int(json.load(f)["apache"]["port"])

    access = "w" + secrets.token_hex(8)
    subprocess.run([ctl, "auth", "set", "admin"], input=access + "\n", text=True, check=True,
                   capture_output=True)
    subprocess.run([ctl, "auth", "on"], check=True, capture_output=True)
    login = "Basic " + b64encode(("admin:" + access).encode()).decode()

    pages = []  # (start, end, refused)
    stop = threading.Event()

    def ask():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        while not stop.is_set():
            start = time.monotonic()
            try:
                conn.request("GET", "/quarno/", headers={"Authorization": login})
                body = conn.getresponse().read().decode(errors="replace")
            except (OSError, http.client.HTTPException):
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                continue
            pages.append((start, time.monotonic(), "DB OK" not in body))

    asker = threading.Thread(target=ask)
    asker.start()
    time.sleep(0.5)
    changes = []  # (start, end, exit code)
    for _ in range(args.changes):
        password = "c" + secrets.token_hex(6)
        start = time.monotonic()
        done = subprocess.run([ctl, "db-password"], input=password + "\n", text=True, capture_output=True)
        changes.append((start, time.monotonic(), done.returncode))
        time.sleep(0.3)
    stop.set()
    asker.join()

    spans = []
    refused_total = asked_total = 0
    print("change  exit  pages  refused  refused span (ms)")
    for n, (start, end, code) in enumerate(changes, 1):
        during = [p for p in pages if p[1] >= start and p[0] <= end + 0.3]
        refused = [p for p in during if p[2]]
        span = (max(p[1] for p in refused) - min(p[0] for p in refused)) * 1000 if refused else 0.0
        spans.append(span)
        asked_total += len(during)
        refused_total += len(refused)
        print(f"{n:6d}  {code:4d}  {len(during):5d}  {len(refused):7d}  {span:10.1f}")
    print(f"pages asked during the changes: {asked_total}, refused: {refused_total}; refused span per change:"
          f" median {statistics.median(spans):.1f} ms, max {max(spans):.1f} ms,"
          f" changes with a refusal: {sum(1 for s in spans if s > 0)} of {len(spans)}")
    return 0 if all(c[2] == 0 for c in changes) else 1


if __name__ == "__main__":
    sys.exit(main())
