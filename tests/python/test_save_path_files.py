"""`save_path` never damages what it writes over unless it says so, and `open_path` reads regular
files only.

Targets that are not regular files are refused with nothing touched; a replaced file keeps its
mode and owner; a file the caller may not write is refused as an in-place write would be (the
superuser may write a read-only file, as it may in place); a writable file in a read-only folder,
or in a sticky folder that lets the caller make files but not replace another user's, is
written in place, and the call answers "in_place" instead of "replaced"; temporary files left by
a killed save are cleared by the next save, and no other file however alike its name; every name
the file system takes works, 255 bytes included."""

import errno
import fcntl
import hashlib
import io
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import time
import zipfile

import pytest

import _quorvel_pptx as qp
from deck_fixtures import build

DATA = build([["one"], ["two"]])
PACKAGE_LIMIT = 2 * 536870912
IS_ROOT = os.geteuid() == 0


@pytest.fixture
def deck():
    return qp.Presentation.open(DATA)


def debris_name(target_name, bits="0123456789abcdef"):
    """The temporary-file name a save of `target_name` uses."""
    return f".qp-{hashlib.sha256(target_name.encode()).hexdigest()[:16]}.{bits}.tmp"


def debris(name):
    """What a save killed midway leaves in its temporary file: the file's own name and a line
    feed where the package begins, then part of the package."""
    return (name + "\n").encode() + DATA[len(name) + 1:4096]


def reopens(path):
    return [s.text for s in qp.Presentation.open_path(str(path))] == [s.text for s in qp.Presentation.open(DATA)]


# --- targets that are refused ----------------------------------------------------------------


def fifo(tmp_path):
    p = tmp_path / "pipe.pptx"
    os.mkfifo(p)
    return p, p


def link_to_fifo(tmp_path):
    p = tmp_path / "pipe"
    os.mkfifo(p)
    link = tmp_path / "deck.pptx"
    link.symlink_to(p)
    return link, p


def dangling_link(tmp_path):
    link = tmp_path / "deck.pptx"
    link.symlink_to(tmp_path / "nowhere.pptx")
    return link, link


REFUSED_TARGETS = [
    ("a FIFO", fifo, errno.EINVAL),
    ("a link to a FIFO", link_to_fifo, errno.EINVAL),
    ("a link that names nothing", dangling_link, errno.ENOENT),
]


@pytest.mark.parametrize("name,make,code", REFUSED_TARGETS, ids=[r[0] for r in REFUSED_TARGETS])
def test_targets_that_are_not_regular_files_are_refused_untouched(tmp_path, deck, name, make, code):
    target, kept = make(tmp_path)
    before = sorted((p.name, os.lstat(p).st_mode, os.lstat(p).st_ino) for p in tmp_path.iterdir())
    with pytest.raises(OSError) as raised:
        deck.save_path(target)
    assert raised.value.errno == code
    assert raised.value.filename == str(target)
    after = sorted((p.name, os.lstat(p).st_mode, os.lstat(p).st_ino) for p in tmp_path.iterdir())
    assert after == before


@pytest.mark.skipif(not os.access("/proc/self/status", os.W_OK), reason="/proc/self/status is not writable here")
def test_a_folder_that_takes_no_new_file_is_named_as_the_cause(deck):
    # /proc/self/status is a regular file that can be opened for writing, but its folder takes
    # no new file: the error is the temporary file's, which must not read as a missing target.
    with pytest.raises(OSError) as raised:
        deck.save_path("/proc/self/status")
    assert raised.value.filename == "/proc/self/status"
    assert "while creating the temporary file that replaces the target in /proc/self/" in str(raised.value)


# --- what a replaced file keeps ---------------------------------------------------------------


def test_a_link_is_written_through_and_stays_a_link(tmp_path, deck):
    real = tmp_path / "real.pptx"
    real.write_bytes(b"old")
    link = tmp_path / "link.pptx"
    link.symlink_to(real)
    deck.save_path(link)
    assert link.is_symlink() and os.readlink(link) == str(real)
    assert real.read_bytes() == DATA
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.pptx", "real.pptx"]


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o755, 0o444])
def test_a_replaced_file_keeps_its_mode(tmp_path, deck, mode):
    target = tmp_path / "deck.pptx"
    target.write_bytes(b"old")
    target.chmod(mode)
    if mode & 0o200 == 0 and not IS_ROOT:
        with pytest.raises(PermissionError):
            deck.save_path(target)
        assert target.read_bytes() == b"old"
    else:
        deck.save_path(target)
        assert target.read_bytes() == DATA
    assert stat.S_IMODE(os.stat(target).st_mode) == mode


@pytest.mark.skipif(not IS_ROOT, reason="giving a file to another user needs the superuser")
def test_a_replaced_file_keeps_its_owner(tmp_path, deck):
    target = tmp_path / "deck.pptx"
    target.write_bytes(b"old")
    os.chown(target, 4321, 8765)
    deck.save_path(target)
    st = os.stat(target)
    assert (st.st_uid, st.st_gid) == (4321, 8765)
    assert target.read_bytes() == DATA


# --- permissions as an unprivileged caller sees them -----------------------------------------

UNPRIVILEGED = textwrap.dedent("""
    import os, sys
    import _quorvel_pptx as qp
    folder, case = sys.argv[1], sys.argv[2]
    deck = qp.Presentation.open(open(os.path.join(folder, "source.bin"), "rb").read())
    target = os.path.join(folder, "deck.pptx")
    try:
        print(deck.save_path(target))
    except OSError as e:
        print(type(e).__name__)
""")


def reachable_by_others(path):
    path = os.path.realpath(path)
    for folder in [path] + [os.path.dirname(path)] + list(map(str, pathlib.Path(path).parents)):
        mode = stat.S_IMODE(os.stat(folder).st_mode)
        if os.path.isdir(folder) and not mode & 0o001:
            return False
    return bool(stat.S_IMODE(os.stat(path).st_mode) & 0o004) or os.path.isdir(path)


def unprivileged_python():
    """An interpreter that another user may run and that can load the module, or a skip."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.path.exists(candidate) and reachable_by_others(candidate) and \
                reachable_by_others(qp.__file__):
            return candidate
    pytest.skip("no interpreter and module that another user may run")


@pytest.fixture
def shared_folder():
    """A folder owned by the user nobody that nobody can reach (the test's own tmp_path lies in
    a folder only the superuser may enter)."""
    top = tempfile.mkdtemp(prefix="qp-save-")
    os.chmod(top, 0o755)
    folder = os.path.join(top, "shared")
    os.mkdir(folder)
    os.chown(folder, 65534, 65534)
    with open(os.path.join(folder, "source.bin"), "wb") as f:
        f.write(DATA)
    yield pathlib.Path(folder)
    os.chmod(folder, 0o755)
    shutil.rmtree(top)


# case: (target's owner and mode or None for no target, folder's owner and mode, what the call
# prints, what the target holds after it)
PERMISSION_CASES = {
    "read-only file": ((65534, 0o444), (65534, 0o755), "PermissionError", b"old"),
    "read-only folder": ((65534, 0o644), (65534, 0o555), "in_place", DATA),
    "new file in a read-only folder": (None, (65534, 0o555), "PermissionError", None),
    # The sticky bit lets nobody make files here but not rename over a file of another user.
    "sticky folder, another user's file": ((4321, 0o666), (0, 0o1777), "in_place", DATA),
    "writable folder": ((65534, 0o644), (65534, 0o755), "replaced", DATA),
}


@pytest.mark.skipif(not IS_ROOT, reason="switches to the user nobody")
@pytest.mark.parametrize("case", PERMISSION_CASES)
def test_permissions_of_an_unprivileged_caller(shared_folder, case):
    file_mode, (folder_owner, folder_mode), want, content = PERMISSION_CASES[case]
    folder = shared_folder
    target = folder / "deck.pptx"
    if file_mode is not None:
        target.write_bytes(b"old")
        os.chown(target, file_mode[0], file_mode[0])
        target.chmod(file_mode[1])
    os.chown(folder, folder_owner, folder_owner)
    folder.chmod(folder_mode)

    def drop():
        os.setgid(65534)
        os.setuid(65534)

    python = unprivileged_python()
    module_dir = os.path.dirname(qp.__file__)
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": module_dir}
    out = subprocess.run([python, "-c", UNPRIVILEGED, str(folder), case], capture_output=True, text=True,
                         preexec_fn=drop, env=env, timeout=60, cwd="/")
    assert out.stdout.strip() == want, out.stderr
    if content is None:
        assert not target.exists()
    else:
        assert target.read_bytes() == content
        assert os.stat(target).st_uid == file_mode[0], "a file written in place keeps its owner"
    assert sorted(p.name for p in folder.iterdir()) == sorted(["source.bin"] + (["deck.pptx"] if content else []))


IN_PLACE_FAILURE = textwrap.dedent("""
    import os, resource, sys
    import _quorvel_pptx as qp
    folder, limit = sys.argv[1], int(sys.argv[2])
    if limit:
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
    deck = qp.Presentation.open(open(os.path.join(os.path.dirname(folder), "big.bin"), "rb").read())
    try:
        print(deck.save_path(os.path.join(folder, "deck.pptx")))
    except OSError as e:
        print(e.errno)
""")


@pytest.mark.skipif(not IS_ROOT, reason="mounts a small file system and switches to the user nobody")
@pytest.mark.parametrize("cause", ["full disk", "file size limit"])
def test_an_in_place_save_that_cannot_fit_leaves_the_old_deck_whole(cause):
    """A read-only folder sends the save in place; with no room for the new length there (a full
    small file system, or the process's file-size limit) it fails before overwriting a byte."""
    big = build([[f"slide {i} " + "text " * 200] for i in range(100)])
    assert len(big) > len(DATA) + 8 * 4096
    top = pathlib.Path(tempfile.mkdtemp(prefix="qp-full-"))
    os.chmod(top, 0o755)
    (top / "big.bin").write_bytes(big)
    os.chmod(top / "big.bin", 0o644)
    folder = top / "small"
    folder.mkdir()
    mounted = False
    try:
        if cause == "full disk":
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(folder)],
                              capture_output=True).returncode != 0:
                pytest.skip("cannot mount a small file system here")
            mounted = True
        target = folder / "deck.pptx"
        target.write_bytes(DATA)
        os.chown(target, 65534, 65534)
        filler = folder / "filler"
        if mounted:
            # Fill the file system, then leave a few pages free: less than the new deck needs.
            with open(filler, "wb") as f:
                try:
                    while True:
                        f.write(b"\0" * 65536)
                        f.flush()
                except OSError as e:
                    assert e.errno == errno.ENOSPC
            os.truncate(filler, os.path.getsize(filler) - 4 * 4096)
        os.chown(folder, 65534, 65534)
        folder.chmod(0o555)

        def drop():
            os.setgid(65534)
            os.setuid(65534)

        python = unprivileged_python()
        env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": os.path.dirname(qp.__file__)}
        limit = 0 if mounted else len(DATA) + 4096

        def save():
            out = subprocess.run([python, "-c", IN_PLACE_FAILURE, str(folder), str(limit)], capture_output=True,
                                 text=True, preexec_fn=drop, env=env, timeout=60, cwd="/")
            return out.stdout.strip() or out.stderr

        assert save() == str(errno.ENOSPC if mounted else errno.EFBIG)
        assert target.read_bytes() == DATA, "the old deck is whole"
        assert sorted(p.name for p in folder.iterdir()) == sorted(["deck.pptx"] + (["filler"] if mounted else []))
        # With room again, the same save goes through in place.
        if mounted:
            os.unlink(filler)
        limit = 0
        assert save() == "in_place"
        assert target.read_bytes() == qp.Presentation.open(big).save()
    finally:
        folder.chmod(0o755)
        if mounted:
            subprocess.run(["umount", str(folder)], check=True)
        shutil.rmtree(top)


# --- temporary files ---------------------------------------------------------------------------


def test_debris_of_killed_saves_is_cleared_by_the_next_save(tmp_path, deck):
    target = tmp_path / "deck.pptx"
    stale = [debris_name("deck.pptx"), debris_name("deck.pptx", "fedcba9876543210")]
    for name in stale:
        (tmp_path / name).write_bytes(debris(name))
    # A save killed after its final bytes replaced its name, before the rename: the file holds a
    # whole package, and its modification time the stamp derived from its name.
    finished = debris_name("deck.pptx", "00000000000000aa")
    (tmp_path / finished).write_bytes(DATA)
    stamp = int(hashlib.sha256(finished.encode()).hexdigest()[:8], 16) % 1_000_000_000
    os.utime(tmp_path / finished, ns=(0, 1_700_000_000 * 1_000_000_000 + stamp))
    stale.append(finished)
    # Files a save cannot prove it made stay, however much they look like its own: a user's
    # file in the form earlier versions named their temporary files, one with this version's
    # name but neither beginning with it nor stamped with it (or empty), one beginning with
    # another file's name, and names of other forms or of another target.
    kept = {
        ".deck.pptx.0123456789abcdef.tmp": DATA,
        debris_name("deck.pptx", "0000000000000001"): DATA,
        debris_name("deck.pptx", "0000000000000002"): b"",
        debris_name("deck.pptx", "0000000000000003"): debris(debris_name("deck.pptx")),
        debris_name("other.pptx"): debris(debris_name("other.pptx")),
        ".deck.pptx.0123456789ABCDEF.tmp": b"x" * 100,
        ".qp-x.tmp": b"x" * 100,
        "deck.pptx.tmp": b"x" * 100,
    }
    for name, content in kept.items():
        (tmp_path / name).write_bytes(content)
    # A save in progress holds the lock on its temporary file: that one stays.
    busy = tmp_path / debris_name("deck.pptx", "1111111111111111")
    busy.write_bytes(debris(busy.name))
    with open(busy, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        assert deck.save_path(target) == "replaced"
        assert busy.exists()
    assert target.read_bytes() == DATA
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(list(kept) + ["deck.pptx", busy.name])
    assert deck.save_path(target) == "replaced"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(list(kept) + ["deck.pptx"])
    assert all((tmp_path / name).read_bytes() == content for name, content in kept.items())


@pytest.mark.slow
def test_saves_killed_midway_leave_nothing_the_next_save_does_not_clear(tmp_path):
    # A stored entry of incompressible bytes makes each save long enough for kills to land
    # while its temporary file exists.
    target = tmp_path / "deck.pptx"
    packed = io.BytesIO(DATA)
    with zipfile.ZipFile(packed, "a", zipfile.ZIP_STORED) as z:
        z.writestr("ppt/media/filler.bin", os.urandom(16_000_000))
    big = packed.getvalue()
    (tmp_path / "source.bin").write_bytes(big)
    child = textwrap.dedent(f"""
        import _quorvel_pptx as qp
        deck = qp.Presentation.open(open({str(tmp_path / "source.bin")!r}, "rb").read())
        while True:
            deck.save_path({str(target)!r})
    """)
    for delay in (0.3, 0.35, 0.4, 0.45):
        proc = subprocess.Popen([sys.executable, "-c", child])
        time.sleep(delay)
        proc.kill()
        proc.wait()
        assert target.exists() and zipfile.is_zipfile(target) or not target.exists(), "never a partial target"
    qp.Presentation.open(big).save_path(target)
    # A kill in the moment between creating the temporary file and writing its name into it
    # leaves an empty file no save can prove its own, which is kept by design (see the test
    # above); every other temporary file is cleared.
    left = sorted(p.name for p in tmp_path.iterdir() if not (p.name.startswith(".qp-") and p.stat().st_size == 0))
    assert left == ["deck.pptx", "source.bin"]
    assert qp.Presentation.open_path(target).slide_ids == qp.Presentation.open(big).slide_ids


@pytest.mark.parametrize("length", [233, 234, 250, 255])
def test_every_name_length_the_file_system_takes(tmp_path, deck, length):
    name = "d" * (length - 5) + ".pptx"
    target = tmp_path / name
    deck.save_path(target)
    assert reopens(target)
    deck.save_path(target)  # replacing it works as well
    assert sorted(p.name for p in tmp_path.iterdir()) == [name]


# --- open_path ---------------------------------------------------------------------------------


def test_open_path_refuses_what_is_not_a_regular_file(tmp_path):
    pipe = tmp_path / "pipe.pptx"
    os.mkfifo(pipe)  # reading it would block: it must be refused before it is opened
    with pytest.raises(OSError) as raised:
        qp.Presentation.open_path(pipe)
    assert (raised.value.errno, raised.value.filename) == (errno.EINVAL, str(pipe))
    with pytest.raises(OSError) as raised:
        qp.Presentation.open_path("/dev/zero")
    assert raised.value.errno == errno.EINVAL
    with pytest.raises(IsADirectoryError):
        qp.Presentation.open_path(tmp_path)


def test_open_path_refuses_a_file_past_the_package_limit_before_reading_it(tmp_path):
    big = tmp_path / "big.pptx"
    with open(big, "wb") as f:
        f.truncate(PACKAGE_LIMIT + 1)  # sparse: nothing is written
    with pytest.raises(OSError) as raised:
        qp.Presentation.open_path(big)
    assert raised.value.errno == errno.EFBIG
    assert str(PACKAGE_LIMIT) in raised.value.strerror
    at_limit = tmp_path / "at_limit.pptx"
    with open(at_limit, "wb") as f:
        f.truncate(16)
    with pytest.raises(qp.ParseError):
        qp.Presentation.open_path(at_limit)
