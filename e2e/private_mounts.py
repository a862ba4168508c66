"""Mounts that only one started program sees: the child enters a mount namespace of its own (in a
user namespace that maps the user to itself, so no privilege is needed and the session bus still
knows it) and mounts there before the program runs. A test reaches those files through
/proc/<pid>/root, which resolves paths in the program's own namespace."""
import ctypes
import os

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_RDONLY = 1
MS_NOSUID = 2
MS_NODEV = 4
MS_REMOUNT = 32
MS_REC = 16384
MS_PRIVATE = 1 << 18

_libc = ctypes.CDLL(None, use_errno=True)


def _check(rc, what):
    if rc != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"{what}: {os.strerror(err)}")


def _mount(source, target, fstype, flags, data=None):
    _check(_libc.mount(source and source.encode(), target.encode(), fstype and fstype.encode(), ctypes.c_ulong(flags),
                       data and data.encode()), f"mount {target}")


def _enter_namespace():
    uid, gid = os.getuid(), os.getgid()
    if uid == 0:
        _check(_libc.unshare(CLONE_NEWNS), "unshare")
    else:
        _check(_libc.unshare(CLONE_NEWUSER | CLONE_NEWNS), "unshare")
        with open("/proc/self/setgroups", "w") as f:
            f.write("deny")
        with open("/proc/self/uid_map", "w") as f:
            f.write(f"{uid} {uid} 1")
        with open("/proc/self/gid_map", "w") as f:
            f.write(f"{gid} {gid} 1")
    # Nothing mounted here shows outside.
    _mount(None, "/", None, MS_REC | MS_PRIVATE)


def small_disk(folder, size_kib, files, mode=0o700):
    """A preexec function: a tmpfs of `size_kib` at `folder` (its mode `mode`), holding `files`
    ({name: bytes})."""
    def setup():
        _enter_namespace()
        _mount("tmpfs", str(folder), "tmpfs", MS_NOSUID | MS_NODEV, f"size={size_kib}k,mode={mode:04o}")
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return setup


def read_only_folder(folder, files, mode=0o700):
    """A preexec function: `folder` read-only (its mode `mode`), holding `files` ({name: bytes})."""
    def setup():
        small_disk(folder, 1024, files, mode)()
        _mount(None, str(folder), None, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV)
    return setup


def inside(pid, path):
    """`path` as the program of `pid` sees it."""
    return f"/proc/{pid}/root{os.path.abspath(path)}"
