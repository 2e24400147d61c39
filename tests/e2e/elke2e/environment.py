"""Where the programs under test are, and how to reach them inside the Wine session."""

import os
import shutil
import tempfile
import unittest

# OutputDebugStringA reaches stderr through Wine's debug channel; pid and time let the harness keep
# the patcher's traces apart from those of the programs it starts and put them on one time line.
TRACE_WINEDEBUG = "-all,+debugstr,+pid,+timestamp"


def _existing(variable):
    path = os.environ.get(variable, "")
    return path if path and os.path.isfile(path) else None


def patcher_path():
    """The elkpatch.exe under test, or None when it has not been built."""
    return _existing("ELK_PATCHER")


def patch_library_path():
    return _existing("ELK_PATCHW32")


def spy_path():
    path = _existing("ELK_SPY")
    if not path:
        raise RuntimeError("ELK_SPY does not name the built elkspy.exe; run the tests through CTest")
    return path


def spy_fixture_path():
    return _existing("ELK_SPY_FIXTURE")


def require_patcher():
    if not patcher_path():
        raise unittest.SkipTest("elkpatch.exe is not built (ELK_PATCHER)")


def demo_file(name):
    path = os.path.join(os.environ.get("ELK_DEMO_DIR", ""), name)
    return path if os.path.isfile(path) else None


def work_dir():
    """Scratch space for installations and run files; under the build tree when run by CTest."""
    path = os.environ.get("ELK_E2E_WORK") or os.path.join(tempfile.gettempdir(), "elk-e2e")
    os.makedirs(path, exist_ok=True)
    return path


def keep_files():
    """ELK_E2E_KEEP=1 leaves each test's installation behind for a look after the run."""
    return os.environ.get("ELK_E2E_KEEP", "") not in ("", "0")


def wine_environment():
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        raise RuntimeError("WINEPREFIX is not set; run the tests through scripts/with-wine.sh")
    env = dict(os.environ)
    extra = os.environ.get("ELK_E2E_WINEDEBUG", "")
    env["WINEDEBUG"] = TRACE_WINEDEBUG + ("," + extra if extra else "")
    return env


def wine_command():
    wine = shutil.which("wine")
    if not wine:
        raise RuntimeError("wine is not on PATH")
    return wine


def windows_path(unix_path):
    """The Windows form of a local path, through the Z: drive that a Wine prefix maps to '/'."""
    prefix = os.environ.get("WINEPREFIX", "")
    drive = os.path.join(prefix, "dosdevices", "z:")
    if not (os.path.islink(drive) and os.path.realpath(drive) == "/"):
        raise RuntimeError("the Wine prefix has no Z: drive for '/'")
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")
