#!/usr/bin/env python3
"""The run report and the page gallery, opened in headless Chromium.

A small run folder is laid out as scripts/demo leaves one (event lines with steps, a channel
event, a failed step with the screen written at it, the played scenario, the sandbox's request
log, a service journal, screenshots as real PNG files); scripts/demo-report writes its report and
scripts/gallery --page-only a gallery over two such runs. Both pages are then checked by
scripts/check-html-page in Chromium: every image loads, every linked file exists, no script error
or failed resource. The report's rows must follow play order with each screenshot beside its
own step, and the checker must name a picture that goes missing.

    report_pages_test.py SOURCE_DIR WORK_DIR
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL: " + what, file=sys.stderr)


def png(path, width, height, rgb):
    """A plain RGB PNG of one colour (standard library only)."""
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def run_folder(folder, shots, fail_at=None):
    """A run of `shots` screenshot steps (names in play order); a failed step after them when asked."""
    os.makedirs(os.path.join(folder, "screenshots"), exist_ok=True)
    os.makedirs(os.path.join(folder, "device", "services"), exist_ok=True)
    scenario = ['# a run', '{"step": "waitView", "id": "game.login", "note": "the game starts"}']
    events = [{"event": "launch", "time": 0.0}, {"event": "initialized", "success": True, "time": 0.01},
              {"event": "step", "line": 2, "step": "waitView", "note": "the game starts", "seconds": 0.1, "time": 0.1}]
    t = 0.1
    for i, name in enumerate(shots):
        path = os.path.join(folder, "screenshots", name + ".png")
        png(path, 39, 84, (40 + 20 * i, 90, 160))
        scenario.append(json.dumps({"step": "screenshot", "name": name}))
        t += 0.5
        events.append({"event": "step", "line": len(scenario), "step": "screenshot", "path": path,
                       "seconds": 0.15, "time": round(t, 3)})
    events.append({"event": "login", "account": {"uid": "7", "name": "demo", "token": "******"}, "time": t + 0.2})
    status = 0
    if fail_at:
        scenario.append('{"step": "tap", "id": "mainButton"}')
        shot = os.path.join(folder, "screenshots", f"failed-line{len(scenario)}.png")
        dump = os.path.join(folder, "screenshots", f"failed-line{len(scenario)}.json")
        png(shot, 39, 84, (200, 40, 40))
        open(dump, "w").write('{"windows": []}\n')
        events.append({"event": "failed", "line": len(scenario), "step": "tap", "message": fail_at,
                       "screenshot": shot, "dump": dump, "time": t + 5})
        status = 1
    events.append({"event": "finished", "status": status, "steps": len(scenario) - 1, "time": t + 5})
    open(os.path.join(folder, "scenario.jsonl"), "w").write("\n".join(scenario) + "\n")
    open(os.path.join(folder, "events.jsonl"), "w").write("".join(json.dumps(e) + "\n" for e in events))
    json.dump({"requests": [{"time": 1799011284, "method": "POST", "path": "/sdk/v1/init", "operation": "init",
                             "signatureValid": True}]}, open(os.path.join(folder, "sandbox-requests.json"), "w"))
    open(os.path.join(folder, "device", "services", "facebook.jsonl"), "w").write(
        json.dumps({"call": "activateApp", "params": {}}) + "\n")
    open(os.path.join(folder, "device-log.txt"), "w").write(
        "[I] 2027-01-03 21:21:24.928 [start] the SDK starts\n"
        "[I] 2027-01-03 21:21:24.941 [sendChain():208] Response https://sdk.sandbox.test/sdk/v1/init\n")
    return status


def main():
    source, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    scripts = os.path.join(source, "scripts")
    checker = [sys.executable, os.path.join(scripts, "check-html-page")]

    # The report of a failed run.
    run = os.path.join(work, "run")
    shots = ["01-game", "02-login-home", "03-account-login"]
    status = run_folder(run, shots, fail_at="the view showing \"Log in\" is on screen but a tap at its centre "
                                            "goes to View \"sdk.page.notice\" in front of it")
    r = subprocess.run([sys.executable, os.path.join(scripts, "demo-report"), run, "--status", str(status),
                        "--scenario", os.path.join(run, "scenario.jsonl")], capture_output=True, text=True)
    check(r.returncode == 0, "demo-report ran: " + r.stderr)
    summary = r.stdout.strip().split("\n")
    check(len(summary) <= 8, f"the summary stays short ({len(summary)} lines)")
    check(any("report: " + os.path.join(run, "report.html") in l for l in summary), "the summary names the report")
    check(any("bridge's own answer" in l for l in summary), "the summary says whose answer 'initialized' is")
    report = open(os.path.join(run, "report.html"), encoding="utf-8").read()
    # Each screenshot in the row of its own step, the rows in play order, the failure with its screen.
    positions = [report.find(f'src="screenshots/{s}.png"') for s in shots]
    check(all(p > 0 for p in positions) and positions == sorted(positions), "screenshots in play order")
    for i, s in enumerate(shots):
        row = re.search(r'<tr class="step" id="step-(\d+)">(?:(?!</tr>).)*screenshots/' + re.escape(s) + r"\.png",
                        report, re.S)
        check(row is not None and row.group(1) == str(i + 2), f"{s} beside its own step ({row and row.group(1)})")
    check(re.search(r'<tr class="failed"[^>]*>(?:(?!</tr>).)*failed-line6\.png', report, re.S) is not None,
          "the failed step shows the screen written at the failure")
    check("/sdk/v1/init" in report and "activateApp" in report, "requests and journals are in the report")

    # A gallery over two runs, one of which stopped early.
    gallery = os.path.join(work, "gallery")
    run_folder(os.path.join(gallery, "phone-en-US"), shots)
    run_folder(os.path.join(gallery, "tablet-en-US"), shots[:2], fail_at="no view with identifier \"account\"")
    for d in ("phone-en-US", "tablet-en-US"):
        subprocess.run([sys.executable, os.path.join(scripts, "demo-report"), os.path.join(gallery, d), "--quiet"],
                       check=True)
    r = subprocess.run([sys.executable, os.path.join(scripts, "gallery"), "--page-only", "--out", gallery,
                        "--devices", "phone,tablet", "--languages", "en-US"], capture_output=True, text=True)
    check(r.returncode == 0, "gallery --page-only ran: " + r.stderr)
    page = open(os.path.join(gallery, "index.html"), encoding="utf-8").read()
    check(page.count("<img ") == 5, f"five pictures in the gallery ({page.count('<img ')})")
    check("missing: the run failed at line" in page, "the picture a run did not reach says why")

    # Both pages in Chromium, whole.
    r = subprocess.run(checker + ["--min-images", "3", "--screenshot", os.path.join(work, "report-page.png"),
                                  os.path.join(run, "report.html"), os.path.join(gallery, "index.html")],
                       capture_output=True, text=True)
    check(r.returncode == 0, "Chromium finds nothing broken: " + r.stderr + r.stdout)
    check(os.path.getsize(os.path.join(work, "report-page.png")) > 1000, "the page was captured")

    # And a picture that goes missing is named.
    os.remove(os.path.join(run, "screenshots", "02-login-home.png"))
    r = subprocess.run(checker + [os.path.join(run, "report.html")], capture_output=True, text=True)
    check(r.returncode == 1 and "image did not load: screenshots/02-login-home.png" in r.stderr,
          "a missing picture fails the check and is named: " + r.stderr)

    if FAILURES:
        print(f"{len(FAILURES)} checks failed", file=sys.stderr)
        return 1
    print("report and gallery pages: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
