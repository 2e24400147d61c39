"""One run of the patcher (or of any Win32 program) in an installation, played by elkspy."""

import sys
import tempfile
import time

from . import environment
from .registry import RegistryValues, registry as default_registry
from .spy import SpyProcess
from .traces import read_traces
from .windows import Window

# A pass without an answer from the master server alone takes about 16 s; patches take longer.
DEFAULT_TIMEOUT = 120
# After the patcher's end, how long to go on watching what it started (a document opened through
# the shell, a patch program) before that is ended; the wait ends as soon as they have all ended.
DEFAULT_LINGER = 10
# Windows whose presence makes the patcher stop at once; a leftover one would falsify any scenario.
REFUSING_CLASSES = ("DarovIVClass", "AppClass")


def _window_filter(title, title_contains, text, class_name):
    return lambda window: window.matches(title, title_contains, text, class_name)


class RunResult:
    """What a run left behind, in the order it happened."""

    def __init__(self, events, traces, stderr_lines, files_before, files):
        self.events = events
        started = next((e for e in events if e["event"] == "started"), None)
        self.pid = started["pid"] if started else None
        exited = next((e for e in events if e["event"] == "exited"), None)
        self.killed = bool(exited and exited.get("killed"))
        self.exit_code = exited["code"] if exited and not self.killed else None
        self.timed_out = any(e["event"] == "timeout" for e in events)
        registry = next((e for e in events if e["event"] == "registry"), None)
        self.registry = RegistryValues.from_event(registry["registry"]) if registry else RegistryValues(exists=False)
        self.window_states = [Window(e["window"], e["tick"]) for e in events if e["event"] == "window"]
        self.actions = [e for e in events if e["event"] == "action"]
        self.all_traces = traces
        self.traces = [t for t in traces if t.pid == self.pid]
        self.stderr_lines = stderr_lines
        self.files_before = files_before
        self.files = files

    # Traces -------------------------------------------------------------------------------------
    def trace_texts(self):
        """The patcher's own traces, in order."""
        return [t.text for t in self.traces]

    def traces_containing(self, part):
        return [t for t in self.traces if part in t.text]

    def has_trace(self, text):
        return any(t.text == text for t in self.traces)

    def documents_opened(self):
        """What the patcher (or a program it started) had the shell open: documents as full
        Windows paths, web addresses as given; in order."""
        opened = []
        for trace in self.all_traces:
            if trace.text.startswith("elkopen [") and trace.text.endswith("]\r\n"):
                opened.append(trace.text[len("elkopen ["):-3].strip('"'))
        return opened

    # Windows ------------------------------------------------------------------------------------
    def windows(self, title=None, *, title_contains=None, text=None, class_name=None):
        """Each window shown, once, in its first visible state that meets the conditions."""
        keep = _window_filter(title, title_contains, text, class_name)
        chosen, seen = [], set()
        for state in self.window_states:
            if state.visible and state.hwnd not in seen and keep(state):
                seen.add(state.hwnd)
                chosen.append(state)
        return chosen

    def windows_titled(self, title):
        return self.windows(title)

    def states_of(self, window, visible_only=False):
        """Every state seen of one window (a Window or its hwnd), in order."""
        hwnd = getattr(window, "hwnd", window)
        return [s for s in self.window_states if s.hwnd == hwnd and (s.visible or not visible_only)]

    def last_state(self, window, visible_only=True):
        """The last state of the window while it was still shown (or at all)."""
        states = self.states_of(window, visible_only)
        return states[-1] if states else None

    def failed_actions(self):
        return [a for a in self.actions if not a["ok"]]

    # Files --------------------------------------------------------------------------------------
    def files_added(self):
        return sorted(set(self.files) - set(self.files_before))

    def files_removed(self):
        return sorted(set(self.files_before) - set(self.files))

    def files_changed(self):
        return sorted(n for n in self.files if n in self.files_before and self.files[n] != self.files_before[n])

    # The whole story, for failure messages --------------------------------------------------------
    def story(self):
        lines = []
        entries = [(e["tick"], 1, e) for e in self.events if "tick" in e and e["event"] not in ("window", "registry")]
        entries += [(s.tick, 1, s) for s in self.window_states]
        entries += [(t.tick, 0, t) for t in self.all_traces]
        start = min((tick for tick, _, _ in entries), default=0)
        for tick, _, entry in sorted(entries, key=lambda item: (item[0], item[1])):
            at = f"{(tick - start) / 1000:8.3f}"
            if isinstance(entry, Window):
                lines.append(f"{at} window " + entry.describe().replace("\n", "\n" + " " * 16))
            elif hasattr(entry, "text") and hasattr(entry, "pid"):
                owner = "" if entry.pid == self.pid else f" (pid {entry.pid})"
                lines.append(f"{at} trace{owner} {entry.text!r}")
            else:
                details = {k: v for k, v in entry.items() if k not in ("event", "tick")}
                lines.append(f"{at} {entry['event']} {details if details else ''}".rstrip())
        if self.stderr_lines:
            lines.append("other output: " + "\n    ".join(self.stderr_lines[:40]))
        if self.registry.exists:
            shown = {k: v for k, v in self.registry.items() if not k.startswith("Macro")}
            lines.append(f"registry afterwards: {shown}")
        else:
            lines.append("registry afterwards: no key")
        lines.append(f"files afterwards: {sorted(self.files)}")
        return "\n".join(lines)


class PatcherRun:
    """A run in progress, for scenarios that act from the test itself:

        with start_patcher(inst, args="Quill Ferd") as run:
            box = run.wait_for_window("Error Message")
            run.act(box, On("Error Message").press("OK"))
        result = run.result
    """

    def __init__(self, installation, args="", script=(), *, registry=None, timeout=DEFAULT_TIMEOUT,
                 hold_windows=(), linger=DEFAULT_LINGER, program=None, command_line=None, directory=None):
        self.installation = installation
        self.timeout = timeout
        self.result = None
        registry = registry if registry is not None else default_registry
        program = program or installation.program
        if not program:
            raise ValueError("the installation holds no patcher and no program was given")
        session = {
            "program": environment.windows_path(program),
            "arguments": args,
            "directory": environment.windows_path(directory or installation.path),
            "timeout_ms": int(timeout * 1000),
            "linger_ms": int(linger * 1000),
            "registry": registry.take_setup(),
            "rules": [rule.rule() for rule in script],
            "hold_windows": [{"class": c, "title": c} if isinstance(c, str) else c for c in hold_windows],
            "absent_classes": [c for c in REFUSING_CLASSES
                               if c not in [h if isinstance(h, str) else h["class"] for h in hold_windows]],
            "stop_on_stdin_eof": True,
            "record_documents": True,
        }
        if command_line is not None:
            session["command_line"] = command_line
        self._files_before = installation.files()
        self._folder = tempfile.mkdtemp(prefix="run-", dir=installation.harness_dir)
        self._spy = SpyProcess(session, self._folder)
        first = self._spy.wait_for(lambda e: e["event"] in ("started", "error", "gone"), 60)
        if not first or first["event"] != "started":
            self._spy.stop()
            self._spy.finish(30)
            raise RuntimeError(f"elkspy could not start the program: {self._spy.snapshot_events()}")
        warnings = [e["text"] for e in self._spy.snapshot_events() if e["event"] == "warning"]
        if warnings:
            self._spy.stop()
            self._spy.finish(30)
            raise RuntimeError("the Wine session is not clean: " + "; ".join(warnings))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.result is None:
            if exc[0] is not None:
                self._spy.stop()
            self.wait()

    def windows(self):
        return [Window(e["window"], e["tick"]) for e in self._spy.snapshot_events() if e["event"] == "window"]

    def wait_for_window(self, title=None, *, title_contains=None, text=None, class_name=None, timeout=60):
        """The first visible window state that meets the conditions; AssertionError after `timeout`."""
        keep = _window_filter(title, title_contains, text, class_name)
        event = self._spy.wait_for(
            lambda e: e["event"] == "window" and e["window"]["visible"] and keep(Window(e["window"], e["tick"])),
            timeout)
        if not event:
            raise AssertionError(f"no window {title or title_contains or text or class_name!r} within {timeout} s")
        return Window(event["window"], event["tick"])

    def wait_for_trace(self, text, timeout=60, exact=False):
        """The first trace of the patcher equal to (or containing) `text`."""
        deadline = time.monotonic() + timeout
        pid = next(e["pid"] for e in self._spy.snapshot_events() if e["event"] == "started")
        while True:
            traces, _ = read_traces(self._spy.stderr_path)
            for trace in traces:
                if trace.pid == pid and (trace.text == text if exact else text in trace.text):
                    return trace
            if time.monotonic() >= deadline:
                raise AssertionError(f"no trace {text!r} within {timeout} s")
            time.sleep(0.05)

    def act(self, window, rule):
        """Does the actions of `rule` (an On(...), conditions ignored) on `window` now."""
        self._spy.send({"act": {"hwnd": window.hwnd, "actions": rule.rule()["actions"]}})

    def add(self, rule):
        self._spy.send({"rule": rule.rule()})

    def stop(self):
        """Ends the run now: the program and every process it started are terminated."""
        self._spy.stop()
        return self.wait()

    def wait(self):
        if self.result is not None:
            return self.result
        finished = self._spy.finish(self.timeout + 60)
        traces, others = read_traces(self._spy.stderr_path)
        self.result = RunResult(self._spy.snapshot_events(), traces, others, self._files_before,
                                self.installation.files())
        sys.stderr.write(f"--- run in {self.installation.path}\n{self.result.story()}\n")
        if not finished:
            raise RuntimeError("elkspy did not finish its session")
        return self.result


def start_patcher(installation, args="", script=(), **options):
    return PatcherRun(installation, args, script, **options)


def run_patcher(installation, args="", script=(), **options):
    """Runs the patcher to its end (or `timeout` seconds) and returns the RunResult.

    args:         the command line after the program name, as the player's shortcut gives it
    script:       On(...) rules, the player's part
    registry:     a Registry whose queued changes are made right before the start (default: the shared one)
    hold_windows: window classes (or {"class", "title"}) kept open during the run, e.g. "AppClass"
    linger:       seconds to go on watching the processes the patcher started after it ended (default 10;
                  the wait ends as soon as they have all ended)
    program:      a program to run instead of the installation's patcher
    command_line: the whole command line instead of the quoted program name and `args`
    """
    return PatcherRun(installation, args, script, **options).wait()

