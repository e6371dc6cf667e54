"""Runs the built program in a fresh folder and returns what a user would see.

SWFPULL_PROGRAM names the command that starts the program: a path to the Linux build,
or for example "wine build-win64/swfpull.exe" for the Windows one.
"""

import json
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
# Under valgrind, a limit set on the process falls on valgrind's own files as well: at
# start it writes the program's command line to a file, longer than a small file-size
# limit once the program's path is long.
VALGRIND = os.path.basename(PROGRAM[0]) == "valgrind"
CRLF = b"\r\n"
BANNER = CRLF + b"Flash extractor by Dravin" + CRLF
DONE = CRLF + b"-- Done (T ticks)" + CRLF
TICKS = re.compile(rb"-- Done \(\d+ ticks\)")
# An ordinary account (nobody), for what root may do and others may not.
NOBODY = 65534
# nlohmann/json's parser as a program (tests/tools/json_check), when the build made one.
JSON_CHECK = os.environ.get("SWFPULL_JSON_CHECK")


def serial(case):
    """Marks a test, or a class of them, whose outcome hangs on timing: a signal or a
    closed pipe that must reach the program while it is still at work. The parallel
    runner (runner.py) runs such tests one at a time, with no other test running."""
    case.swfpull_serial = True
    return case


def settle():
    """Under Wine, returns once Wine's server has closed the files of every program that
    has ended. A program ended by a signal has its files closed (and a file marked for
    deletion deleted) by the server a moment after its process is gone, where Windows does
    it before the process counts as ended; the server answers a program started later
    only after that."""
    if WINDOWS:
        subprocess.run(PROGRAM[:-1] + ["cmd", "/c", "exit"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def json_records(stdout):
    """The JSON records of a run's standard output, one a line, each parsed strictly: by
    Python's json (with no lone surrogate in any string, which no UTF-8 text can hold)
    and by nlohmann/json's own parser."""
    records = []
    for line in stdout.splitlines():
        record = json.loads(line.decode("utf-8"))
        json.dumps(record, ensure_ascii=False).encode("utf-8")  # raises on a lone surrogate
        records.append(record)
    if JSON_CHECK:
        check = subprocess.run([JSON_CHECK], input=stdout, capture_output=True)
        if check.returncode != 0:
            raise AssertionError("nlohmann/json rejects a record: " + check.stderr.decode())
    return records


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


@dataclass(repr=False)
class File:
    """A regular file with its permission bits and its owner (user and group alike).
    In a fixture, None leaves what creating it gave; a file read back has all three,
    and a group other than the user shows as the pair (user, group)."""
    data: bytes
    mode: int = None
    owner: object = None

    def __repr__(self):
        mode = "None" if self.mode is None else oct(self.mode)
        return "File(%d bytes %r..., mode=%s, owner=%r)" % (len(self.data), self.data[:12],
                                                           mode, self.owner)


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
    # every regular file left, Report.txt too, with its permission bits and owner
    detailed: dict = field(repr=False, default_factory=dict)
    error: bytes = field(repr=False, default=b"")  # the standard error


def populate(folder, files, owner=None):
    """Makes the entries; those without an owner of their own go to `owner` if given."""
    for name, content in files.items():
        path = os.path.join(folder, name)
        if isinstance(content, File):
            with open(path, "wb") as f:
                f.write(content.data)
            if content.mode is not None:
                os.chmod(path, content.mode)
        elif isinstance(content, Dir):
            os.mkdir(path)
        elif isinstance(content, Link):
            os.symlink(content.target, path)
        elif isinstance(content, Fifo):
            os.mkfifo(path)
        else:
            with open(path, "wb") as f:
                f.write(content)
        user = content.owner if isinstance(content, File) and content.owner is not None else owner
        if user is not None:
            os.lchown(path, user, user)


def detailed(folder):
    """The folder's regular files as File, with their permission bits and owners."""
    files = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        info = os.lstat(path)
        if stat.S_ISREG(info.st_mode):
            with open(path, "rb") as f:
                data = f.read()
            owner = info.st_uid if info.st_uid == info.st_gid else (info.st_uid, info.st_gid)
            files[name] = File(data, stat.S_IMODE(info.st_mode), owner)
    return files


def snapshot(folder, below="", deep=False):
    """The folder's entries; with `deep`, those of its subfolders too, as "sub/name"."""
    entries = {}
    for name in sorted(os.listdir(os.path.join(folder, below) if below else folder)):
        path = os.path.join(folder, below, name)
        name = below + name
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            entries[name] = Link(os.readlink(path))
        elif stat.S_ISDIR(info.st_mode):
            entries[name] = Dir
            if deep:
                entries.update(snapshot(folder, name + "/", deep))
        elif stat.S_ISREG(info.st_mode):
            with open(path, "rb") as f:
                entries[name] = f.read()
        else:
            entries[name] = "special"
    return entries


def program_command(args):
    return PROGRAM + list(args)


def run(files=None, args=(), stdin=b"", folder=None, timeout=120, env=None, preexec=None,
        user=None, deep=False):
    """Runs the program in `folder` (a fresh temporary one by default) holding `files`.
    With `user`, the program runs as that user, without root's groups, from a copy that
    user may execute, in a folder that user owns, as do the entries of `files`."""
    own = folder is None
    if own:
        folder = tempfile.mkdtemp(prefix="swfpull-e2e-")
    programs = None
    try:
        populate(folder, files or {}, owner=user)
        command = program_command(args)
        if user is not None:
            programs = tempfile.mkdtemp(prefix="swfpull-e2e-program-")
            os.chmod(programs, 0o755)
            program = shutil.copy(PROGRAM[-1], programs)
            os.chown(folder, user, user)
            command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups",
                       *PROGRAM[:-1], program, *args]
        before = snapshot(folder, deep=True)
        # A folder run always writes its banner first.
        folder_run = not args or not args[0] or str(args[0]).startswith("/")
        for attempt in range(3):
            proc = subprocess.run(command, cwd=folder, input=stdin,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=timeout, env=env, preexec_fn=preexec)
            # Now and then (about one run in several thousand) Wine shows nothing of the
            # program: no output at all where a folder run has its banner, or no output and
            # no change. Such a run is made again; its outcome is the same either way.
            silent = WINDOWS and proc.stdout == b"" and proc.stderr == b""
            if not (silent and (folder_run or snapshot(folder, deep=True) == before)):
                break
        entries = snapshot(folder, deep=deep)
        report = entries.pop("Report.txt", None)
        if isinstance(report, bytes):
            report = TICKS.sub(b"-- Done (T ticks)", report)
        return Result(TICKS.sub(b"-- Done (T ticks)", proc.stdout), report, entries,
                      proc.returncode, proc.stdout, detailed(folder), error=proc.stderr)
    finally:
        if own:
            shutil.rmtree(folder, ignore_errors=True)
        if programs is not None:
            shutil.rmtree(programs, ignore_errors=True)
