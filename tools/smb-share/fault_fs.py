#!/usr/bin/python3
"""A pass-through FUSE file system over a folder of the SMB client's mount, with faults the tests
switch on and off while it runs.

    fault_fs.py BACKING_FOLDER MOUNT_POINT CONTROL_FILE LOCK_FILE FAULT_LOG

Every call is passed on to BACKING_FOLDER (the share as smbnetfs shows it), with these mends that
make the stack behave as a Windows client talking to the server would, and keep it quick:

- A read-only open is put off until the first read. Wine's MoveFileExW keeps the source open while
  it renames, and libsmbclient opens without delete sharing, so the server would refuse every
  rename of a file the renaming process holds open.
- Create-if-new and rename take LOCK_FILE (shared by every mount of one server) while they check
  that the target is not there and act, so two mounts cannot both take one name: smbnetfs drops
  O_EXCL and Wine checks before it renames. Every rename that arrives here is a no-replace one
  (the program never renames over a file), so a rename onto an existing name fails with EEXIST.
- A close lets go of the server's handle at once (FUSE would let go only later, asynchronously).
- Entry and negative caching are off (mount options), so two mounts see each other's changes at
  once: every name is looked up afresh, and its lookup brings its attributes along. Attributes are
  kept for 0.1 s only so that the stat that follows a lookup does not ask the server again.
- Extended attributes are not passed on, and the kernel is told not to ask again.
- A name's attributes are looked up from a handle on its folder (Folders), so that each lookup
  crosses the share once rather than once for every folder on its path.
- The mount is its owner's alone (no allow_other): only root, as whom Wine runs the tests, reaches it.

CONTROL_FILE holds the faults, one a line, read again whenever it changes; an empty or absent file
means no fault:

    fail OPERATIONS ERRNO            each matching call fails with ERRNO (ENOSPC, EACCES, EIO, ...)
    fail OPERATIONS ERRNO from OP    as above, but only once a call of OP has been seen (which
                                     fails too): "fail all ENOTCONN from write" is the mount going
                                     away in the middle of a copy
    delay OPERATIONS MILLISECONDS    each matching call waits first

OPERATIONS is "all" or a comma list of: getattr readdir mkdir rmdir unlink rename create open read
write truncate flush fsync statfs utimens chmod (a file is always let go). Each fault injected is appended to
FAULT_LOG as "<operation> <path> <errno name>".
"""
import errno
import fcntl
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

OPERATIONS = ("getattr readdir mkdir rmdir unlink rename create open read write truncate flush fsync "
              "statfs utimens chmod").split()


class Rule:
    def __init__(self, line):
        words = line.split()
        if len(words) < 3 or words[0] not in ("fail", "delay"):
            raise ValueError(f"not a fault: {line!r}")
        self.kind = words[0]
        self.operations = set(OPERATIONS) if words[1] == "all" else set(words[1].split(","))
        unknown = self.operations - set(OPERATIONS)
        if unknown:
            raise ValueError(f"unknown operations {sorted(unknown)} in {line!r}")
        self.armed_by = None
        if self.kind == "fail":
            self.errno = getattr(errno, words[2])
            if len(words) == 5 and words[3] == "from":
                self.armed_by = words[4]
            elif len(words) != 3:
                raise ValueError(f"not a fault: {line!r}")
        else:
            self.milliseconds = int(words[2])
        self.armed = self.armed_by is None


class Faults:
    """The faults of CONTROL_FILE, read again when the file changes."""

    def __init__(self, control, log):
        self.control = control
        self.log = log
        self.stamp = None
        self.rules = []
        self.lock = threading.Lock()

    def _reload(self):
        try:
            st = os.stat(self.control)
            stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
        except FileNotFoundError:
            stamp = None
        if stamp == self.stamp:
            return
        self.stamp = stamp
        rules = []
        if stamp is not None:
            with open(self.control, encoding="utf-8") as f:
                for line in f:
                    line = line.strip()
                    if line and not line.startswith("#"):
                        try:
                            rules.append(Rule(line))
                        except (ValueError, AttributeError) as problem:
                            print(f"fault_fs: {problem}", file=sys.stderr)
        self.rules = rules

    def check(self, operation, path):
        with self.lock:
            self._reload()
            delay = 0
            failure = None
            for rule in self.rules:
                if not rule.armed and rule.armed_by == operation:
                    rule.armed = True
                if not rule.armed or operation not in rule.operations:
                    continue
                if rule.kind == "delay":
                    delay += rule.milliseconds
                elif failure is None:
                    failure = rule.errno
            if failure is not None:
                with open(self.log, "a", encoding="utf-8") as log:
                    log.write(f"{operation} {path} {errno.errorcode[failure]}\n")
        if delay:
            time.sleep(delay / 1000)
        if failure is not None:
            raise FuseOSError(failure)


class Folders:
    """Handles (O_PATH) on the folders whose entries are looked up. A name looked up from its
    folder's handle crosses the share once; looked up by its whole path, smbnetfs would first look
    up every folder on the way on the server, at each call. A handle is let go when its folder is
    removed or renamed here; one that has gone stale otherwise (the folder removed on the server
    and made again) still reaches the folder by its path, as smbnetfs keeps its entries by path."""

    def __init__(self, backing):
        self.backing = backing
        self.handles = {}
        self.lock = threading.Lock()

    def lstat(self, path):
        folder, name = path.rsplit("/", 1)
        if not folder:
            return os.lstat(self.backing + path)
        try:
            return os.lstat(name, dir_fd=self._handle(folder))
        except OSError:
            # Not there, or no longer reached this way: the whole path settles it.
            return os.lstat(self.backing + path)

    def forget(self, path):
        """Lets go of the handles of path and of every folder under it."""
        with self.lock:
            for folder in [f for f in self.handles if f == path or f.startswith(path + "/")]:
                # Not closed: another call may be using it, and a number closed could be reused.
                self.handles.pop(folder)

    def _handle(self, folder):
        with self.lock:
            handle = self.handles.get(folder)
            if handle is None:
                handle = os.open(self.backing + folder, os.O_PATH | os.O_DIRECTORY)
                self.handles[folder] = handle
            return handle


class Handle:
    """An open file; a read-only one is opened on the server at its first read."""

    def __init__(self, path, flags, fd=None):
        self.path = path
        self.flags = flags
        self.fd = fd
        self.lock = threading.Lock()


class FaultFs(Operations):
    use_ns = True

    def __init__(self, backing, control, lock_file, log):
        self.backing = backing
        self.faults = Faults(control, log)
        self.folders = Folders(backing)
        self.lock_file = lock_file
        self.handles = {}
        self.next_handle = 1
        self.handles_lock = threading.Lock()

    def _real(self, path):
        return self.backing + path

    def _names_lock(self):
        """The lock every mount of this server takes to check a name and take it."""
        class NamesLock:
            def __enter__(inner):
                inner.fd = os.open(self.lock_file, os.O_RDWR | os.O_CREAT, 0o600)
                fcntl.flock(inner.fd, fcntl.LOCK_EX)

            def __exit__(inner, *exc):
                fcntl.flock(inner.fd, fcntl.LOCK_UN)
                os.close(inner.fd)
        return NamesLock()

    def _add(self, handle):
        with self.handles_lock:
            number = self.next_handle
            self.next_handle += 1
            self.handles[number] = handle
        return number

    def _handle(self, fi):
        with self.handles_lock:
            return self.handles[fi.fh]

    def _fd(self, handle):
        with handle.lock:
            if handle.fd is None:
                handle.fd = os.open(self._real(handle.path), handle.flags)
            return handle.fd

    def __call__(self, operation, path, *args):
        if operation in OPERATIONS:
            self.faults.check(operation, path)
        try:
            if not hasattr(self, operation):
                raise FuseOSError(errno.EFAULT)
            return getattr(self, operation)(path, *args)
        except OSError as error:
            if isinstance(error, FuseOSError):
                raise
            raise FuseOSError(error.errno or errno.EIO)

    # --- names ---------------------------------------------------------------------------------
    def getattr(self, path, fh=None):
        st = self.folders.lstat(path)
        return {"st_mode": st.st_mode, "st_nlink": st.st_nlink, "st_size": st.st_size, "st_uid": st.st_uid,
                "st_gid": st.st_gid, "st_atime": st.st_atime_ns, "st_mtime": st.st_mtime_ns,
                "st_ctime": st.st_ctime_ns}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._real(path))

    def mkdir(self, path, mode):
        with self._names_lock():
            os.mkdir(self._real(path), mode)

    def rmdir(self, path):
        self.folders.forget(path)
        os.rmdir(self._real(path))

    def unlink(self, path):
        os.unlink(self._real(path))

    def rename(self, old, new):
        with self._names_lock():
            if os.path.lexists(self._real(new)):
                raise FuseOSError(errno.EEXIST)
            self.folders.forget(old)
            os.rename(self._real(old), self._real(new))

    def chmod(self, path, mode):
        os.chmod(self._real(path), mode)

    def chown(self, path, uid, gid):
        pass

    # Extended attributes are not passed on. ENOSYS, unlike ENOTSUP, tells the kernel to stop
    # asking: Wine asks for one with every file's attributes, which would cost a call here each.
    def getxattr(self, path, name, position=0):
        raise FuseOSError(errno.ENOSYS)

    def listxattr(self, path):
        raise FuseOSError(errno.ENOSYS)

    def setxattr(self, path, name, value, options, position=0):
        raise FuseOSError(errno.ENOSYS)

    def removexattr(self, path, name):
        raise FuseOSError(errno.ENOSYS)

    def utimens(self, path, times=None):
        os.utime(self._real(path), ns=times)

    def statfs(self, path):
        st = os.statvfs(self._real(path))
        return {key: getattr(st, key) for key in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                                  "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}

    # --- files ---------------------------------------------------------------------------------
    def create(self, path, mode, fi):
        flags = fi.flags & ~(os.O_EXCL | os.O_CREAT | os.O_TRUNC)
        with self._names_lock():
            if os.path.lexists(self._real(path)):
                raise FuseOSError(errno.EEXIST)
            fd = os.open(self._real(path), flags | os.O_CREAT | os.O_EXCL, mode)
        fi.fh = self._add(Handle(path, flags, fd))
        return 0

    def open(self, path, fi):
        flags = fi.flags & ~(os.O_CREAT | os.O_EXCL)
        if flags & os.O_ACCMODE == os.O_RDONLY and not flags & os.O_TRUNC:
            os.stat(self._real(path))  # there, or the open fails now as it would on the server
            fi.fh = self._add(Handle(path, flags))
        else:
            fi.fh = self._add(Handle(path, flags, os.open(self._real(path), flags)))
        return 0

    def read(self, path, size, offset, fi):
        return os.pread(self._fd(self._handle(fi)), size, offset)

    def write(self, path, data, offset, fi):
        return os.pwrite(self._fd(self._handle(fi)), data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(self._fd(self._handle(fh)), length)
        else:
            os.truncate(self._real(path), length)

    def flush(self, path, fi):
        # A close: the server's handle goes now. The kernel lets go of the file (release) only
        # later, and until then the server would refuse to delete or rename it, which a Windows
        # client that has closed its handle never meets. A later read or write opens it again.
        handle = self._handle(fi)
        with handle.lock:
            fd, handle.fd = handle.fd, None
        if fd is not None:
            os.close(fd)

    def fsync(self, path, datasync, fi):
        handle = self._handle(fi)
        if handle.fd is not None:
            os.fsync(handle.fd)

    def release(self, path, fi):
        with self.handles_lock:
            handle = self.handles.pop(fi.fh)
        if handle.fd is not None:
            os.close(handle.fd)


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    backing, mount_point, control, lock_file, log = sys.argv[1:]
    FUSE(FaultFs(os.path.abspath(backing), os.path.abspath(control), os.path.abspath(lock_file), os.path.abspath(log)),
         mount_point, raw_fi=True, foreground=True, nothreads=False, attr_timeout=0.1, entry_timeout=0,
         negative_timeout=0, big_writes=True, max_write=131072, fsname="marvessa-fault-fs",
         subtype="fault")


if __name__ == "__main__":
    main()
