"""Where the programs under test are, and how to reach them inside the Wine session."""

import os
import shutil
import tempfile

# OutputDebugStringA reaches stderr through Wine's debug channel; pid and time let the harness keep
# the patcher's traces apart from those of the programs it starts and put them on one time line.
TRACE_WINEDEBUG = "-all,+debugstr,+pid,+timestamp"


def built_file(variable, preset):
    """The file `variable` names; a failure saying which preset builds it when it is not there."""
    path = os.environ.get(variable, "")
    if not (path and os.path.isfile(path)):
        raise RuntimeError(f"{variable} names no built file ({path or 'not set'}): build the {preset} "
                           "preset and run the tests through CTest")
    return path


def patcher_path():
    return built_file("ELK_PATCHER", "win")


def patch_library_path():
    return built_file("ELK_PATCHW32", "win")


def spy_path():
    return built_file("ELK_SPY", "win")


def spy_fixture_path():
    return built_file("ELK_SPY_FIXTURE", "win")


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
