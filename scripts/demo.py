#!/usr/bin/env python3
"""The whole job of the patcher on one machine, run by scripts/run-demo.sh inside a Wine session.

The sample installation of demo/ stands at version 100. The operator has released 101 (a library
patch), 102 (a plain file, News.Txt) and 103 (a library patch with new release notes); the patch
maker makes the patches, a reference patch server serves them and two reference master servers
(one per realm of ServerList.Txt) announce 103, all on the loopback address. elkpatch.exe then
brings the installation up to 103 and a second run finds it up to date. Every patch maker and
server command line is printed as the operator would type it, so the output doubles as a tutorial.

The installation and the releases stay in WORK_FOLDER (Eldmark/ and servers/): a later demo finds
them there, starts the servers again and the patcher reports "up to date" straight away. They are
laid out anew when WORK_FOLDER lacks them or holds releases other than the ones made here (after a
change to demo/ or to this script); run-demo.sh empties WORK_FOLDER for DEMO_FRESH=1.

    scripts/demo.py BUILD_ROOT WORK_FOLDER [--dialog] [--person]

--dialog shows the server selection dialog (no hidden word); --person leaves the clicks in it to
whoever watches the display, otherwise the demo presses Connect itself.
"""

import hashlib
import os
import shlex
import shutil
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from patch_releases import write_tree  # noqa: E402  (the harness reads the tools' paths when used)

ANNOUNCED = 103
HIDDEN_WORD = "Quill Ferd"


def configure(build):
    host, win = os.path.join(build, "host"), os.path.join(build, "win")
    os.environ.update({
        "ELK_PATCHER": os.path.join(win, "src", "driver", "elkpatch.exe"),
        "ELK_PATCHW32": os.path.join(win, "patchlib", "PATCHW32.dll"),
        "ELK_SPY": os.path.join(win, "tests", "e2e", "winspy", "elkspy.exe"),
        "ELK_MASTER_SERVER": os.path.join(host, "servers", "master", "elk_master"),
        "ELK_PATCH_SERVER": os.path.join(host, "servers", "patchserver", "elk_patchserver"),
        "ELK_PATCH_MAKER": os.path.join(host, "tools", "patchmaker", "elk_patchmaker"),
        "ELK_DEMO_DIR": os.path.join(ROOT, "demo"),
    })


def read_tree(folder):
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as source:
                files[os.path.relpath(path, folder).replace(os.sep, "/")] = source.read()
    return files


def security_list(files, names):
    """Security.Chk for the listed files as they are in this release."""
    return "".join(f"{name}\r\n{len(files[name.replace(chr(92), '/')])}\r\n" for name in names).encode() + b"END\r\n"


def releases(sample):
    """The files of releases 100 to 103; 102 differs from 101 by one plain file only."""
    listed = ["Data\\World.dat", "Data\\Sounds.dat"]
    versions = {100: dict(sample)}
    v101 = dict(sample)
    v101["Data/World.dat"] = sample["Data/World.dat"] + b"The northern pass is open.\r\n" * 40
    v101["Security.Chk"] = security_list(v101, listed)
    v101["Version.Txt"] = b"101\r\n"
    versions[101] = v101
    # A plain file brings only itself, and the patcher writes its version into Version.Txt.
    versions[102] = dict(v101, **{"News.Txt": b"Eldmark news\r\n\r\nThe harvest festival starts on Friday.\r\n",
                                  "Version.Txt": b"102\r\n"})
    v103 = dict(versions[102])
    v103["Version.Txt"] = b"103\r\n"
    v103["Data/Sounds.dat"] = sample["Data/Sounds.dat"] + bytes(range(256)) * 300
    v103["Security.Chk"] = security_list(v103, listed)
    v103["Release.Txt"] = (b"Eldmark release notes\r\n\r\nVersion 103: new sounds for the harvest festival.\r\n"
                           b"Version 101: the northern pass.\r\n")
    versions[103] = v103
    return versions


def saved_releases(folder, versions):
    """Whether `folder` holds an operator key, its patches and exactly the releases made here."""
    needed = ("operator.pem", "Operator.Key", os.path.join("patches", "index.txt"))
    if not all(os.path.isfile(os.path.join(folder, name)) for name in needed):
        return False
    with open(os.path.join(folder, "Operator.Key"), "rb") as public:
        operator_key = public.read()
    for n, files in versions.items():
        release = os.path.join(folder, f"v{n}")
        if not os.path.isdir(release) or read_tree(release) != dict(files, **{"Operator.Key": operator_key}):
            return False
    return True


def shown(tool, args):
    """The command line as an operator would type it in the servers' folder."""
    print(f"   $ {tool} {' '.join(shlex.quote(str(arg)) for arg in args)}")


def make_patch(servers, *args):
    """Runs the patch maker in the servers' folder, showing its command line and what it reports."""
    shown("elk_patchmaker", args)
    for line in servers.make_patch(*args).splitlines():
        print(f"       {line}")


def make_releases(servers, versions):
    """The operator's key, the releases and their patches, in the servers' folder (the commands run
    there, with paths relative to it, so that they read as the operator's own)."""
    os.makedirs(os.path.join(servers.folder, "patches"), exist_ok=True)
    index = os.path.join("patches", "index.txt")
    print(f"   $ cd {shlex.quote(servers.folder)}")
    make_patch(servers, "keygen", "--private", "operator.pem", "--public", "Operator.Key")
    with open(os.path.join(servers.folder, "Operator.Key"), "rb") as public:
        operator_key = public.read()
    print("   (release trees v100 to v103 laid out, each with this Operator.Key)")
    for n, files in versions.items():
        files["Operator.Key"] = operator_key
        write_tree(os.path.join(servers.folder, f"v{n}"), files)
    for old, new in ((100, 101), (102, 103)):
        make_patch(servers, "make", "--old", f"v{old}", "--new", f"v{new}", "--from", old, "--to", new,
                   "--key", "operator.pem", "--out", "patches", "--index", index,
                   "--formats-of", os.environ["ELK_PATCHW32"])
    make_patch(servers, "plain", "--file", os.path.join("v102", "News.Txt"), "--from", 101, "--to", 102,
               "--out", "patches", "--index", index)


class DemoInstallation:
    """The sample installation laid out for a run: what elke2e's runs need of an installation."""

    def __init__(self, folder):
        self.path = folder
        self.program = os.path.join(folder, "elkpatch.exe")
        self.harness_dir = folder + "-runs"
        os.makedirs(self.harness_dir, exist_ok=True)

    def files(self):
        return {name: hashlib.sha256(data).hexdigest()[:12] + f" {len(data)}" for name, data in read_tree(self.path).items()}


def show_run(title, result, started, ended):
    print(f"\n== {title}: exit code {result.exit_code} after {ended - started:.1f} s")
    print("   windows shown, in order:")
    for window in result.windows():
        if window.pid != result.pid or not window.title or window.class_name == "DarovIVClass":
            continue
        texts = [c.text for c in window.controls if c.class_name == "Static" and c.text.isprintable() and c.text]
        print(f"     {window.title!r}: {' | '.join(texts)[:110]}")
    steps = [t.text.strip() for t in result.traces if t.text.startswith(("PATCHW32:", "Update [", "Opening"))]
    names = [result.traces[i + 1].text for i, t in enumerate(result.traces[:-1]) if t.text == "TTTTTTT: "]
    print(f"   files received: {', '.join(names) or 'none'}")
    for step in steps:
        print(f"   trace: {step}")
    for document in result.documents_opened():
        print(f"   the shell was asked to open {document}")
    waits = protocol_waits(result)
    if waits:
        print(f"   of which the protocol's own waiting: {waits}")


def protocol_waits(result):
    """The waits the protocol itself prescribes in this run (not the network's): the version query's
    15 ms polls, the go-ahead's 100 ms polls, the pause after each received file and after each
    plain file, the 10 ms after each send."""
    texts = result.trace_texts()
    files = texts.count("TTTTTTT: ")
    plain = sum(1 for i, t in enumerate(texts[:-1]) if t == "TTTTTTT: " and texts[i + 1].rstrip().lower().endswith(("t", "x")))
    sends = texts.count("Byte send [4] - [0]\r\n") + texts.count("Byte send [0] - [0]\r\n")
    ms = files * (100 + 100) + plain * (1000 + 100) + sends * 10
    return f"about {ms / 1000:.1f} s (pauses after {files} files, {plain} plain-file second(s), {sends} sends of 10 ms)"


def main():
    build, work = sys.argv[1], sys.argv[2]
    dialog, person = "--dialog" in sys.argv, "--person" in sys.argv
    configure(build)
    if os.path.exists(os.path.join(work, "runs.log")):
        os.remove(os.path.join(work, "runs.log"))
    import elke2e
    from elke2e import LISTENING, On, ReferenceServers, registry

    sample = read_tree(os.path.join(ROOT, "demo"))
    sample.pop(".gitattributes", None)
    versions = releases(sample)
    servers = ReferenceServers(os.path.join(work, "servers"))
    folder = os.path.join(work, "Eldmark")
    try:
        if saved_releases(servers.folder, versions) and os.path.isfile(os.path.join(folder, "Version.Txt")):
            with open(os.path.join(folder, "Version.Txt"), "rb") as text:
                installed = text.read().strip().decode(errors="replace")
            laid_out = (f"== the installation of an earlier demo, at version {installed}, in {folder} "
                        f"(DEMO_FRESH=1 lays it out anew)")
            print("== the operator's releases of an earlier demo (DEMO_FRESH=1 shows the patch maker making them)")
        else:
            # Installation and releases go together: a new operator key signs new patches.
            for old in (servers.folder, folder):
                shutil.rmtree(old, ignore_errors=True)
            print(f"== the operator's releases, made with the patch maker ({os.environ['ELK_PATCH_MAKER']})")
            make_releases(servers, versions)
            write_tree(folder, versions[100])
            laid_out = f"== the sample installation at version 100 in {folder}"
        print("== the patch server's index")
        with open(os.path.join(servers.folder, "patches", "index.txt")) as text:
            for line in text:
                print(f"   {line.strip()}")
        print(laid_out)
        # Port 0 takes a free port, which the server prints on its first line; an operator names one.
        print(f"== the servers, started in {servers.folder} (logs: its *.log files)")
        patch_args = ("--port", "0", "--folder", "patches")
        shown("elk_patchserver", patch_args)
        patch = servers.patch_server(*patch_args, port_from=LISTENING)
        masters = []
        for _ in range(2):
            master_args = ("--port", "0", "--announce", ANNOUNCED, "--patch-server", patch.address)
            shown("elk_master", master_args)
            masters.append(servers.master(*master_args, port_from=LISTENING))
        print(f"== patch server on {patch.address}, master servers on {masters[0].address} and {masters[1].address}")

        # The servers' ports are new each time: each realm's master address points at its own
        # loopback master server. The patcher and its library are those of this build.
        lines = sample["ServerList.Txt"].split(b"\r\n")
        lines[1], lines[7] = masters[0].address.encode(), masters[1].address.encode()
        write_tree(folder, {"ServerList.Txt": b"\r\n".join(lines)})
        for name in ("elkpatch.exe", "PATCHW32.dll"):
            source = os.environ["ELK_PATCHER"] if name == "elkpatch.exe" else os.environ["ELK_PATCHW32"]
            shutil.copyfile(source, os.path.join(folder, name))
        inst = DemoInstallation(folder)

        # The Wine prefix is shared with the tests, which leave their own settings behind.
        registry.clear()
        script = []
        if dialog and not person:
            script = [On("Eldmark", text="realm").press("Connect")]
        def run(args, script=(), timeout=180):
            # Each run's whole story (every trace and window state) goes to the log, not the screen.
            started = time.monotonic()
            with open(os.path.join(work, "runs.log"), "a") as log:
                saved, sys.stderr = sys.stderr, log
                try:
                    result = elke2e.run_patcher(inst, args, script, timeout=timeout, linger=2)
                finally:
                    sys.stderr = saved
            return result, started, time.monotonic()

        # The second run starts as the first: after a choice in the dialog the stored choice is a
        # server's name, which a start with the hidden word would take for the master address.
        start = ("" if dialog else HIDDEN_WORD, script, 600 if person else 180)
        form = " (server selection shown)" if dialog else f" ({HIDDEN_WORD})"
        first, *times = run(*start)
        show_run("first run" + form, first, *times)
        last = first
        # An installation already at the announced version has shown all there is to see.
        if first.exit_code != 232:
            last, *times = run(*start)
            show_run("second run" + form, last, *times)
        print(f"   (every trace and window state of the runs: {os.path.join(work, 'runs.log')})")

        print("\n== settings in HKCU\\Software\\Halvoran\\ELK")
        for name, value in sorted(last.registry.items()):
            if not name.startswith("Macro"):
                print(f"   {name} = {value!r}")
        print(f"   (and {sum(1 for n in last.registry if n.startswith('Macro'))} macro values)")
        print("\n== files of the installation (sha-256 prefix, size)")
        for name, info in sorted(inst.files().items()):
            print(f"   {name:24} {info}")
        # Either patched (1) and then up to date, or up to date already.
        ok = first.exit_code in (1, 232) and last.exit_code == 232 and last.registry.get("Version") == ANNOUNCED
        print("\n== " + ("the installation is at version %d" % ANNOUNCED if ok else "the demo did not go as planned"))
        return 0 if ok else 1
    finally:
        servers.stop_all()


if __name__ == "__main__":
    sys.exit(main())
