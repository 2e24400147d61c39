"""The reference master server, patch server and patch maker (native programs of the host build).

A server either picks its own port and says which (start it with "--port", "0" and
port_from=LISTENING), or is given one: arguments may hold the placeholders "{udp_port}" and
"{tcp_port}", each replaced by a free port on the loopback address (the same one for every use
within one start). Either way the port is `server.port`.
"""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

from . import environment

# The variable naming each tool's executable in the host build.
TOOLS = {"master": "ELK_MASTER_SERVER", "patchserver": "ELK_PATCH_SERVER", "patchmaker": "ELK_PATCH_MAKER"}


# What a reference server prints on stdout once it listens on a port it picked itself.
LISTENING = r"listening on port (\d+)"


def tool_path(tool):
    return environment.built_file(TOOLS[tool], "host")


def free_port(kind):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM if kind == "udp" else socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ServerProcess:
    def __init__(self, name, command, port, log_path, cwd):
        self.name = name
        self.command = command
        self.port = port
        self.log_path = log_path
        self._log = open(log_path, "wb")
        self._process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self._log,
                                         stderr=subprocess.STDOUT, cwd=cwd)

    @property
    def address(self):
        """"127.0.0.1:port", the form ServerList.Txt and the master server's answers use."""
        return f"127.0.0.1:{self.port}"

    def alive(self):
        return self._process.poll() is None

    def output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", errors="replace")

    def wait_for_output(self, pattern, timeout=30):
        """The first match of regular expression `pattern` in the output; AssertionError after `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            match = re.search(pattern, self.output(), re.MULTILINE)
            if match:
                return match
            if not self.alive():
                raise AssertionError(f"{self.name} ended before printing {pattern!r}:\n{self.output()}")
            if time.monotonic() >= deadline:
                raise AssertionError(f"{self.name} did not print {pattern!r} within {timeout} s:\n{self.output()}")
            time.sleep(0.05)

    def wait_until_listening(self, timeout=30):
        """For a TCP server: waits until a connection to its port succeeds."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if not self.alive() or time.monotonic() >= deadline:
                    raise AssertionError(f"{self.name} does not listen on {self.port}:\n{self.output()}")
                time.sleep(0.05)

    def stop(self, timeout=10):
        if self.alive():
            self._process.terminate()
            try:
                self._process.wait(timeout)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._log.close()
        return self._process.returncode


class ReferenceServers:
    """Starts reference servers for one scenario and stops them all at the end:

        with ReferenceServers() as servers:
            patch = servers.patch_server("--port", "0", "--folder", folder, port_from=LISTENING)
            master = servers.master("--port", "{udp_port}", ...)
    """

    def __init__(self, folder=None):
        self.folder = folder or tempfile.mkdtemp(prefix="servers-", dir=environment.work_dir())
        self.running = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()

    def start(self, tool, *args, ready=None, port_from=None, ready_timeout=30, cwd=None):
        """Starts `tool` ("master", "patchserver" or a path) with `args`.

        ready:     None (started is enough), "tcp" (its port accepts connections) or a regular
                   expression its output must show first.
        port_from: a regular expression whose first group, once the output shows it, is the port.
        """
        path = tool if os.path.sep in tool else tool_path(tool)
        ports = {}
        command = [path]
        for arg in args:
            arg = str(arg)
            for kind in ("udp", "tcp"):
                placeholder = "{" + kind + "_port}"
                if placeholder in arg:
                    ports.setdefault(kind, free_port(kind))
                    arg = arg.replace(placeholder, str(ports[kind]))
            command.append(arg)
        name = os.path.basename(path)
        log = os.path.join(self.folder, f"{len(self.running)}-{name}.log")
        server = ServerProcess(name, command, ports.get("tcp", ports.get("udp")), log, cwd or self.folder)
        self.running.append(server)
        if port_from:
            server.port = int(server.wait_for_output(port_from, ready_timeout).group(1))
        if ready == "tcp":
            server.wait_until_listening(ready_timeout)
        elif ready:
            server.wait_for_output(ready, ready_timeout)
        return server

    def master(self, *args, **options):
        return self.start("master", *args, **options)

    def patch_server(self, *args, **options):
        return self.start("patchserver", *args, **options)

    def serving_one_patch(self, name, data, *options, start=100, to=101):
        """A patch server of a folder of its own whose only patch, `name` holding `data`, brings
        version `start` to `to`."""
        folder = os.path.join(self.folder, f"patches-{len(self.running)}")
        os.makedirs(folder)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        with open(os.path.join(folder, "index.txt"), "w") as out:
            out.write(f"{start} {name} {to}\n")
        return self.patch_server("--port", "0", "--folder", folder, *options, port_from=LISTENING)

    def make_patch(self, *args, timeout=120, cwd=None):
        """Runs the patch maker to its end; AssertionError with its output when it fails."""
        path = tool_path("patchmaker")
        done = subprocess.run([path, *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout, cwd=cwd or self.folder)
        if done.returncode != 0:
            raise AssertionError(f"patch maker failed ({done.returncode}):\n{done.stdout.decode(errors='replace')}")
        return done.stdout.decode(errors="replace")

    def stop_all(self):
        for server in reversed(self.running):
            server.stop()
        self.running = []

    def cleanup(self):
        """Stops every server and removes their folder (kept with ELK_E2E_KEEP=1)."""
        self.stop_all()
        if not environment.keep_files():
            shutil.rmtree(self.folder, ignore_errors=True)

    def outputs(self):
        return "\n".join(f"--- {s.name} {' '.join(s.command[1:])}\n{s.output()}" for s in self.running)
