"""Starts Wine's server for a prefix to stay, with its desktop process, and
waits until a program can make windows there.

A Wine server ends a few seconds after its last program, and the next
program starts a new one. The first program of a new server that makes a
window starts the desktop process (explorer.exe) and waits 10 s for it; when
that start takes longer, as on a busy machine, the program goes on without a
display driver and every window it asks for fails. A server that stays, and
a desktop process up before the first test, keep every program clear of
that: later programs find the desktop process and wait for it as long as it
takes.

    python3 winedesktop.py WINHOST.EXE

runs it for WINEPREFIX on DISPLAY, with the launcher in WINE (default
wine); `wineserver -k` ends the server again.
"""

import os
import re
import subprocess
import sys
import tempfile

WINE = os.environ.get("WINE", "wine")

# What Wine prints when its desktop process did not come up in time, on
# stderr with WINEDEBUG letting err+winediag through.
DESKTOP_LATE = "The explorer process failed to start"

# Wine's own diagnostics, and nothing else of its messages.
DIAGNOSTICS = {"WINEDEBUG": "-all,err+winediag"}


def wine_failure(stderr):
    """", Wine's failure: why" where a program's stderr shows that Wine,
    not the program, failed it; "" otherwise."""
    if DESKTOP_LATE in stderr:
        return ", Wine's failure: its desktop process came up too late"
    # Wine's loader says why it cannot run a program at all in lines of its own.
    if re.search(r"^wine: ", stderr, re.M):
        return ", Wine's failure: it could not start the program"
    return ""


def start(winhost, env, log_file):
    """Starts the server of the prefix in env to stay, and its desktop
    process on the display in env; returns once winhost.exe has made a
    window. log_file() gives a new file, open for writing, for the stderr of
    each try; the desktop process writes its own there too. Where the
    window failed through Wine's fault, the server is started again once,
    with the reason printed."""
    env = dict(env, **DIAGNOSTICS)
    for attempt in (1, 2):
        # A server may still be there from a program just before (wineboot's,
        # for one), ending a few seconds after it; one that stays can only
        # be started once it is gone.
        subprocess.call(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        subprocess.call(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        # A file, not a pipe: the desktop process inherits it and outlives winhost.exe.
        with log_file() as log:
            code = subprocess.call([WINE, winhost, "1", "1"], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=log, timeout=120)
        with open(log.name, errors="replace") as f:
            said = f.read()
        if code == 0:
            return
        if attempt == 1 and wine_failure(said):
            print(f"winhost.exe ended with code {code}{wine_failure(said)}; Wine's server"
                  f" starts again:\n{said}", file=sys.stderr, flush=True)
            subprocess.call(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
            subprocess.call(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)
            continue
        raise RuntimeError(f"Wine's desktop process did not start (winehost.exe ended with"
                           f" code {code}{wine_failure(said)}):\n{said}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="winedesktop-") as folder:
        tries = iter(range(1, 3))
        start(sys.argv[1], os.environ,
              lambda: open(os.path.join(folder, f"winhost-{next(tries)}.stderr"), "wb"))
