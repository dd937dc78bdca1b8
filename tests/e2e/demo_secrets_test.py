#!/usr/bin/env python3
"""scripts/demo keeps its secrets to its owner: no secret on a command line, private files.

Usage: demo_secrets_test.py REPO BUILD OUT

Runs scripts/demo with the shortest scenario (start, init, quit) into OUT, with every program it
starts through PATH (python3, curl, mosquitto tools) wrapped so that their command lines are
recorded: the command lines every user of the machine can read in the process list. Then checks
that neither the broker password nor the sandbox's admin token was on any of them, and that the
files and folders holding secrets are the owner's only. OUT stays for the secret scan, which
reads the run's logs afterwards.
"""
import os
import stat
import subprocess
import sys

WRAPPED = ["python3", "curl", "mosquitto_passwd", "mosquitto_pub", "mosquitto_sub"]


def wrappers(folder, argv_log):
    os.makedirs(folder, exist_ok=True)
    for name in WRAPPED:
        real = None
        for d in os.environ.get("PATH", "").split(os.pathsep):
            p = os.path.join(d, name)
            if os.access(p, os.X_OK) and os.path.dirname(p) != folder:
                real = p
                break
        if not real:
            continue
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            # One line per start: the program and its arguments, as the process list shows them.
            f.write(f'#!/bin/sh\nprintf "%s\\n" "{name} $*" >>"{argv_log}"\nexec "{real}" "$@"\n')
        os.chmod(path, 0o755)


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def main():
    repo, build, out = sys.argv[1:4]
    out = os.path.abspath(out)
    os.makedirs(out, exist_ok=True)
    shims = os.path.join(os.path.dirname(out), os.path.basename(out) + "-shims")
    argv_log = os.path.join(os.path.dirname(out), os.path.basename(out) + "-argv.txt")
    open(argv_log, "w").close()
    wrappers(shims, argv_log)
    env = dict(os.environ, PATH=shims + os.pathsep + os.environ.get("PATH", ""))
    run = subprocess.run([os.path.join(repo, "scripts", "demo"), "--build", build, "--out", out, "--scenario",
                          os.path.join(repo, "tests", "e2e", "fixtures", "demo-init-only.jsonl")],
                         env=env, capture_output=True, text=True, timeout=240)
    failures = []
    if run.returncode != 0:
        failures.append(f"scripts/demo ended with {run.returncode}:\n{run.stdout[-2000:]}\n{run.stderr[-3000:]}")
    secrets = {}
    for kind, path in (("broker password", os.path.join(out, "broker", "password")),
                       ("admin token", os.path.join(out, "sandbox-data", "admin-token"))):
        if os.path.exists(path):
            value = open(path).read().strip()
            if value:
                secrets[kind] = value
        else:
            failures.append(f"no {kind} file at {path}")
    # The old form kept the broker password in the generated configuration only.
    try:
        import json
        config = json.load(open(os.path.join(out, "sandbox.json")))
        secrets.setdefault("broker password", config["push"]["password"])
    except (OSError, ValueError, KeyError):
        pass
    lines = open(argv_log).read().splitlines()
    if not lines:
        failures.append("no command line was recorded (the wrappers were not used)")
    for kind, value in secrets.items():
        for line in lines:
            if value in line:
                failures.append(f"the {kind} is on a command line: {line.split(' ')[0]} ...")
    private = [(os.path.join(out, "device", "device.json"), 0o600, "holds the receipt secret"),
               (os.path.join(out, "sandbox.json"), 0o600, "holds the broker password"),
               (os.path.join(out, "broker", "passwords"), 0o600, "the broker's password file"),
               (os.path.join(out, "sandbox-data"), 0o700, "signing keys, codes, password hashes"),
               (os.path.join(out, "sandbox-data", "sandbox.sqlite"), 0o600, "the sandbox's database"),
               (os.path.join(out, "broker"), 0o700, "the broker's password"),
               (os.path.join(out, "device"), 0o700, "the device's keychain and profile")]
    for path, wanted, why in private:
        if not os.path.exists(path):
            failures.append(f"{path} is missing")
        elif mode(path) & 0o077:
            failures.append(f"{path} is {oct(mode(path))}, open to others ({why}); wanted {oct(wanted)}")
    for f in failures:
        print("demo-secrets: " + f, file=sys.stderr)
    if failures:
        return 1
    print(f"demo-secrets: {len(lines)} command lines without a secret; every secret file the owner's only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
