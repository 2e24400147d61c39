"""`make install PREFIX=...` into a fresh folder: the files an operator gets, and sound units.

    test_make_install.py SOURCE_ROOT INSTALL_BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT, BUILD = sys.argv[1], sys.argv[2]
TOOLS = ("elk_master", "elk_patchserver", "elk_patchmaker")
UNITS = ("elk-master.service", "elk-patchserver@.service")
DOC = "share/doc/elkpatch"

# Every key the sample units may hold, by section: a mistyped or misplaced key fails here even
# where systemd-analyze is not installed.
KNOWN_KEYS = {
    "Unit": {"Description", "Documentation", "After", "Wants"},
    "Service": {
        "Type", "ExecStart", "ExecReload", "Restart", "RestartSec", "StandardOutput", "StandardError",
        "LogsDirectory", "LimitNOFILE", "DynamicUser", "ProtectSystem", "ProtectHome", "PrivateTmp",
        "PrivateDevices", "NoNewPrivileges", "CapabilityBoundingSet", "AmbientCapabilities",
        "ProtectKernelTunables", "ProtectKernelModules", "ProtectKernelLogs", "ProtectControlGroups",
        "ProtectClock", "ProtectHostname", "ProtectProc", "ProcSubset", "RestrictAddressFamilies",
        "RestrictNamespaces", "RestrictRealtime", "RestrictSUIDSGID", "LockPersonality",
        "MemoryDenyWriteExecute", "SystemCallArchitectures", "SystemCallFilter", "SystemCallErrorNumber",
        "UMask"},
    "Install": {"WantedBy"},
}
# What makes a unit hardened and reloadable, whatever else an operator adds.
REQUIRED = {
    "DynamicUser": "yes", "ProtectSystem": "strict", "ProtectHome": "yes", "NoNewPrivileges": "yes",
    "PrivateTmp": "yes", "PrivateDevices": "yes", "CapabilityBoundingSet": "",
    "ExecReload": "/bin/kill -HUP $MAINPID", "LogsDirectory": "eldmark",
}


def parse_unit(path):
    """{section: {key: [values]}}; raises ValueError on a line that is no key, section or comment."""
    sections, current = {}, None
    with open(path) as unit:
        for number, line in enumerate(unit, 1):
            line = line.strip()
            if not line or line.startswith(("#", ";")):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1], {})
            elif "=" in line and current is not None:
                key, value = line.split("=", 1)
                current.setdefault(key.strip(), []).append(value.strip())
            else:
                raise ValueError(f"{path}:{number}: not a key, section or comment: {line}")
    return sections


def unit_faults(path, prefix):
    """What is wrong with a unit file, in words; empty when it is sound."""
    try:
        sections = parse_unit(path)
    except ValueError as error:
        return [str(error)]
    faults = []
    for section, keys in sections.items():
        if section not in KNOWN_KEYS:
            faults.append(f"unknown section [{section}]")
            continue
        faults += [f"unknown key {key} in [{section}]" for key in keys if key not in KNOWN_KEYS[section]]
    service = sections.get("Service", {})
    for key, wanted in REQUIRED.items():
        if service.get(key, [None])[-1] != wanted:
            faults.append(f"{key}={service.get(key, ['(missing)'])[-1]}, wanted {wanted!r}")
    program = service.get("ExecStart", [""])[-1].split(" ")[0]
    if not (program.startswith(os.path.join(prefix, "bin") + "/") and os.access(program, os.X_OK)):
        faults.append(f"ExecStart names {program!r}, not an installed program")
    # The only writable place is the log folder: every output goes there.
    for key in ("StandardOutput", "StandardError"):
        if not service.get(key, [""])[-1].startswith("append:/var/log/eldmark/"):
            faults.append(f"{key} does not append to the log folder")
    if shutil.which("systemd-analyze"):
        # verify exits 0 on keys it ignores and names them on stderr: any word from it is a fault.
        env = dict(os.environ, MANPATH=os.path.join(prefix, "share", "man"))
        done = subprocess.run(["systemd-analyze", "verify", path], capture_output=True, text=True, env=env)
        if done.returncode != 0 or done.stdout.strip() or done.stderr.strip():
            faults.append(f"systemd-analyze verify: exit {done.returncode}: {done.stdout}{done.stderr}".strip())
    return faults


def tool_help(program, *command):
    done = subprocess.run([program, *command, "--help"], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, f"{program} {command} --help: exit {done.returncode}"
    return done.stdout


class MakeInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="elk-install-")
        done = subprocess.run(["make", "-C", ROOT, "install", f"PREFIX={cls.prefix}", f"INSTALL_BUILD={BUILD}"],
                              capture_output=True, text=True, timeout=850)
        if done.returncode != 0:
            raise AssertionError(f"make install: exit {done.returncode}\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_installs_exactly_the_tools_pages_units_and_readme(self):
        wanted = {f"bin/{tool}" for tool in TOOLS}
        wanted |= {f"{DOC}/{tool}.txt" for tool in TOOLS} | {f"share/man/man1/{tool}.1" for tool in TOOLS}
        wanted |= {f"lib/systemd/system/{unit}" for unit in UNITS} | {f"{DOC}/README.md"}
        found = {os.path.relpath(os.path.join(base, name), self.prefix)
                 for base, _, names in os.walk(self.prefix) for name in names}
        self.assertEqual(found, wanted)

    def test_tools_are_release_builds_without_sanitizers(self):
        for tool in TOOLS:
            with self.subTest(tool=tool):
                with open(self.path("bin", tool), "rb") as program:
                    image = program.read()
                self.assertNotIn(b"AddressSanitizer", image)
                self.assertNotIn(b"UndefinedBehaviorSanitizer", image)
                self.assertIn("usage:", tool_help(self.path("bin", tool)))

    def test_pages_hold_every_line_of_the_tools_own_help(self):
        for tool in TOOLS:
            program = self.path("bin", tool)
            helps = [tool_help(program)]
            if tool == "elk_patchmaker":
                helps += [tool_help(program, command) for command in
                          ("keygen", "make", "release", "plain", "program", "sign-program", "test-cert",
                           "thumbprint", "apply")]
            with open(self.path(DOC, f"{tool}.txt")) as text, open(self.path("share/man/man1", f"{tool}.1")) as roff:
                page, manual = text.read(), roff.read()
            self.assertTrue(page.startswith(f"{tool.upper()}(1)"), tool)
            self.assertTrue(manual.startswith(f".TH {tool.upper()} 1 "), tool)
            for line in (line.strip() for help in helps for line in help.splitlines()):
                if line:
                    with self.subTest(tool=tool, line=line):
                        self.assertIn(line.removeprefix("usage: "), page)

    def test_units_are_hardened_reloadable_and_verified(self):
        for unit in UNITS:
            with self.subTest(unit=unit):
                self.assertEqual(unit_faults(self.path("lib/systemd/system", unit), self.prefix), [])

    def test_unit_check_names_a_mistyped_or_weakened_unit(self):
        source = self.path("lib/systemd/system", "elk-master.service")
        cases = [("ProtectSystem=strict", "ProtectSystem=full", "ProtectSystem=full"),
                 ("NoNewPrivileges=yes", "NoNewPrivilege=yes", "unknown key NoNewPrivilege"),
                 ("DynamicUser=yes", "DynamicUser=no", "DynamicUser=no"),
                 ("ExecReload=/bin/kill -HUP $MAINPID", "ExecReload=/bin/kill $MAINPID", "ExecReload")]
        with open(source) as unit:
            text = unit.read()
        for good, bad, named in cases:
            with self.subTest(bad=bad), tempfile.TemporaryDirectory() as folder:
                broken = os.path.join(folder, "elk-master.service")
                with open(broken, "w") as unit:
                    unit.write(text.replace(good, bad))
                self.assertTrue(any(named in fault for fault in unit_faults(broken, self.prefix)),
                                unit_faults(broken, self.prefix))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
