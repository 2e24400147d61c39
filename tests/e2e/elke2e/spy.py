"""elkspy, the harness's hands and eyes inside the Wine session: one process per run."""

import json
import os
import subprocess
import tempfile
import threading
import time

from . import environment


class SpyProcess:
    """A running elkspy session: its events as they arrive, and a line to send it commands."""

    def __init__(self, session, folder, stderr_path=None):
        self.folder = folder
        self.events = []
        self._changed = threading.Condition()
        self._next_id = 0
        session_path = os.path.join(folder, "session.json")
        with open(session_path, "w", encoding="utf-8") as file:
            json.dump(session, file, ensure_ascii=False)
        self.stderr_path = stderr_path or os.path.join(folder, "stderr.txt")
        self._stderr = open(self.stderr_path, "wb")
        self._process = subprocess.Popen(
            [environment.wine_command(), environment.spy_path(), environment.windows_path(session_path)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr,
            env=environment.wine_environment(), cwd=folder)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._process.stdout:
            line = line.strip()
            if not line.startswith(b"{"):
                continue
            with self._changed:
                self.events.append(json.loads(line.decode("utf-8")))
                self._changed.notify_all()
        with self._changed:
            self.events.append({"event": "gone"})
            self._changed.notify_all()

    def wait_for(self, predicate, timeout):
        """The first event for which predicate(event) holds, or None once `timeout` seconds passed."""
        deadline = time.monotonic() + timeout
        with self._changed:
            seen = 0
            while True:
                for event in self.events[seen:]:
                    if predicate(event):
                        return event
                seen = len(self.events)
                if self.events and self.events[-1]["event"] == "gone":
                    return None
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._changed.wait(left)

    def snapshot_events(self):
        with self._changed:
            return list(self.events)

    def send(self, command, timeout=30):
        """Sends one command and waits until elkspy has carried it out."""
        self._next_id += 1
        command = dict(command, id=self._next_id)
        wanted = self._next_id
        self._process.stdin.write((json.dumps(command, ensure_ascii=False) + "\n").encode("utf-8"))
        self._process.stdin.flush()
        if not self.wait_for(lambda e: e["event"] == "ack" and e["id"] == wanted, timeout):
            raise TimeoutError(f"elkspy did not carry out {command}")

    def finish(self, timeout):
        """Waits for the end of the session; kills elkspy (and so the program's job) if it overstays."""
        done = self.wait_for(lambda e: e["event"] in ("done", "gone"), timeout)
        try:
            if not done:
                self._process.kill()
            self._process.stdin.close()
        except OSError:
            pass
        try:
            self._process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._reader.join(timeout=10)
        self._process.stdout.close()
        self._stderr.close()
        return done is not None and done["event"] == "done"

    def stop(self):
        try:
            self._process.stdin.write(b'{"stop": true}\n')
            self._process.stdin.flush()
        except OSError:
            pass


def run_spy_session(session, timeout):
    """Runs a session without a live conversation and returns all its events."""
    with tempfile.TemporaryDirectory(dir=environment.work_dir(), prefix="spy-") as folder:
        spy = SpyProcess(session, folder)
        finished = spy.finish(timeout)
        events = spy.snapshot_events()
        if not finished:
            raise RuntimeError(f"elkspy did not finish in {timeout} s: {events}")
        errors = [e for e in events if e["event"] == "error"]
        if errors:
            raise RuntimeError(f"elkspy: {errors[0]['text']}")
        return events
