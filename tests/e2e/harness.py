"""Runs the built program in a fresh folder and returns what a user would see.

SWFPULL_PROGRAM names the command that starts the program: a path to the Linux build,
or for example "wine build-win64/swfpull.exe" for the Windows one.
"""

import os
import re
import shlex
import shutil
import stat
import subprocess
import tempfile
from dataclasses import dataclass, field

PROGRAM = shlex.split(os.environ.get("SWFPULL_PROGRAM", "build/swfpull"))
# The Windows program is told by its file name; cases whose outcome differs by nature
# between the systems (hidden entries, FIFOs, entry order) look at this.
WINDOWS = PROGRAM[-1].lower().endswith(".exe")
CRLF = b"\r\n"
BANNER = CRLF + b"Flash extractor by Dravin" + CRLF
DONE = CRLF + b"-- Done (T ticks)" + CRLF
TICKS = re.compile(rb"-- Done \(\d+ ticks\)")


def lines(*texts):
    """The console bytes of the given log lines, each ended by CR LF."""
    return b"".join((t.encode("latin-1") if isinstance(t, str) else t) + CRLF for t in texts)


def console(*texts, report_ok=True):
    """A whole run's console: banner, empty line, the given lines, the closing line."""
    head = BANNER
    if not report_ok:
        head += lines(">> Could not rewrite report file!")
    return head + CRLF + lines(*texts) + DONE


def error(message):
    """The lines RaiseError writes: the error line and an empty line."""
    return lines("-- Error: " + message, "")


def movie_exe(size=900, at=300, zeros=7, pad=b"\x01", tail=None):
    """An executable of `size` bytes with "FWS" at `at` behind `zeros` zero bytes."""
    data = bytearray(b"MZ" + pad * (size - 2))
    if at is not None:
        data[at - zeros:at] = bytes(zeros)
        data[at:at + 3] = b"FWS"
    if tail is not None:
        data[len(data) - len(tail):] = tail
    return bytes(data)


class Dir:
    """A directory entry in a fixture."""


@dataclass
class Link:
    """A symbolic link in a fixture."""
    target: str


class Fifo:
    """A named pipe in a fixture."""


@dataclass
class Result:
    console: bytes  # tick count masked
    report: bytes  # Report.txt as a file, or None when there is none
    files: dict  # every other entry left in the folder: name -> bytes, Dir, Link
    status: int
    raw_console: bytes = field(repr=False, default=b"")


def populate(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        if isinstance(content, Dir):
            os.mkdir(path)
        elif isinstance(content, Link):
            os.symlink(content.target, path)
        elif isinstance(content, Fifo):
            os.mkfifo(path)
        else:
            with open(path, "wb") as f:
                f.write(content)


def snapshot(folder):
    entries = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            entries[name] = Link(os.readlink(path))
        elif stat.S_ISDIR(info.st_mode):
            entries[name] = Dir
        elif stat.S_ISREG(info.st_mode):
            with open(path, "rb") as f:
                entries[name] = f.read()
        else:
            entries[name] = "special"
    return entries


def program_command(args):
    return PROGRAM + list(args)


def run(files=None, args=(), stdin=b"", folder=None, timeout=120, env=None, preexec=None):
    """Runs the program in `folder` (a fresh temporary one by default) holding `files`."""
    own = folder is None
    if own:
        folder = tempfile.mkdtemp(prefix="swfpull-e2e-")
    try:
        populate(folder, files or {})
        proc = subprocess.run(program_command(args), cwd=folder, input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout, env=env, preexec_fn=preexec)
        entries = snapshot(folder)
        report = entries.pop("Report.txt", None)
        if isinstance(report, bytes):
            report = TICKS.sub(b"-- Done (T ticks)", report)
        return Result(TICKS.sub(b"-- Done (T ticks)", proc.stdout), report, entries,
                      proc.returncode, proc.stdout)
    finally:
        if own:
            shutil.rmtree(folder, ignore_errors=True)
