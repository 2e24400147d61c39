"""What the patching scenarios share: the game in several versions, the operator's key and the
patches between the versions made with the patch maker, the reference patch and master servers
that serve them, and a trusted test publisher for patch programs.

    releases = Releases(self, {1: {...files...}, 2: {...}, 3: {...}})
    releases.library_patch(1, 2)
    patch = releases.patch_server()
    master = releases.master(3, [patch])
    inst = releases.installation(1, master)
"""

import hashlib
import os
import struct
import time

import elke2e
from elke2e import LISTENING, REG_BINARY, Registry, RegValue, ServerEntry
from elke2e import environment
from elke2e.environment import built_file

HIDDEN_WORD = "Quill Ferd"


def noise(seed, size):
    """`size` bytes that do not compress, the same for the same seed."""
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{seed}/{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])


def game_versions(count, first=1):
    """Installations `first` .. `first + count - 1`: a game program and data that change with
    every version, and a file that appears in the second one."""
    versions = {}
    for n in range(first, first + count):
        files = {"Game.EXE": noise("game", 40000)[:-n * 7] + noise(f"game{n}", n * 7),
                 "Data/World.dat": noise("world", 60000) + noise(f"world{n}", 900)}
        if n > first:
            files["Data/Maps/North.map"] = noise(f"north{n}", 3000)
        versions[n] = files
    return versions


def patch_program_path():
    """tests/driver's patch program: it traces "patch program ran" and records its working
    folder's Version.Txt as ProgramRan.Txt."""
    return built_file("ELK_PATCH_PROGRAM", "win")


class Releases:
    def __init__(self, case, versions):
        self.case = case
        self.servers = case.servers()
        self.versions = versions
        self.folder = self.servers.folder
        self.patches = os.path.join(self.folder, "patches")
        self.index = os.path.join(self.patches, "index.txt")
        os.makedirs(self.patches)
        with open(self.index, "w"):
            pass
        self.private_key = os.path.join(self.folder, "operator.pem")
        public_key = os.path.join(self.folder, "Operator.Key")
        self.servers.make_patch("keygen", "--private", self.private_key, "--public", public_key)
        with open(public_key, "rb") as key:
            self.operator_key = key.read()
        self.publishers = None
        for n, files in versions.items():
            write_tree(self.version_folder(n), self.files(n))

    # The releases --------------------------------------------------------------------------------
    def version_folder(self, n):
        return os.path.join(self.folder, f"v{n}")

    def files(self, n):
        """Installation n as the operator ships it, with the operator's key, its Version.Txt (a later
        start takes the installed version from there) and a Security.Chk that lists nothing."""
        return {"Security.Chk": b"END\r\n", **self.versions[n], "Operator.Key": self.operator_key,
                "Version.Txt": f"{n}\r\n".encode()}

    def library_patch(self, old, new):
        """The patch library's patch from `old` to `new` ("<old>to<new>.elp", served) and its
        reverse "<new>to<old>.rtp" (returned as bytes, for the step-down scenarios)."""
        self.servers.make_patch("make", "--old", self.version_folder(old), "--new", self.version_folder(new),
                                "--from", old, "--to", new, "--key", self.private_key, "--out", self.patches,
                                "--index", self.index, "--formats-of", environment.patch_library_path())
        with open(os.path.join(self.patches, f"{new}to{old}.rtp"), "rb") as reverse:
            return reverse.read()

    def plain_file(self, name, data, old, new):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as out:
            out.write(data)
        self.servers.make_patch("plain", "--file", path, "--from", old, "--to", new, "--out", self.patches,
                                "--index", self.index)

    def served(self, name):
        with open(os.path.join(self.patches, name), "rb") as served:
            return served.read()

    # Patch programs --------------------------------------------------------------------------
    def signed_program(self, name, signed=True):
        """The patch program under `name`, signed by a test publisher whose root this Wine user
        trusts (or left unsigned); the publisher goes into Publishers.Txt of every installation."""
        program = patch_program_path()
        if self.publishers is None:
            certs = os.path.join(self.folder, "certs")
            self.publishers = self.servers.make_patch("test-cert", "--out", certs).strip().splitlines()[-1]
            trust_root(os.path.join(certs, "TestRoot.cer"))
        out = os.path.join(self.folder, name)
        if signed:
            certs = os.path.join(self.folder, "certs")
            self.servers.make_patch("sign-program", "--in", program, "--out", out,
                                    "--cert", os.path.join(certs, "Publisher.pem"),
                                    "--key", os.path.join(certs, "Publisher.key"))
        else:
            with open(program, "rb") as source, open(out, "wb") as copy:
                copy.write(source.read())
        with open(out, "rb") as made:
            return made.read()

    def program_patch(self, name, old, new, signed=True):
        data = self.signed_program(name, signed)
        if not signed:
            # The patch maker refuses to publish it; served by hand, as a careless operator might.
            with open(os.path.join(self.patches, name), "wb") as served, open(self.index, "a") as index:
                served.write(data)
                index.write(f"{old} {name} {new}\n")
            return data
        publishers = os.path.join(self.folder, "Publishers.Txt")
        with open(publishers, "w") as listed:
            listed.write(f"{self.publishers}\n")
        self.servers.make_patch("program", "--file", os.path.join(self.folder, name), "--publishers", publishers,
                                "--from", old, "--to", new, "--out", self.patches, "--index", self.index)
        return data

    # Servers ---------------------------------------------------------------------------------
    def patch_server(self, *options):
        return self.servers.patch_server("--port", "0", "--folder", self.patches, *options, port_from=LISTENING)

    def master(self, version, patch_servers, *options):
        args = ["--port", "0", "--announce", version]
        for server in patch_servers:
            args += ["--patch-server", server if isinstance(server, str) else server.address]
        return self.servers.master(*args, *options, port_from=LISTENING)

    # The player's installation -----------------------------------------------------------------
    def installation(self, n, master, *, extra=None, servers=None, **options):
        files = self.files(n)
        if self.publishers:
            files["Publishers.Txt"] = f"{self.publishers}\r\n".encode()
        files.update(extra or {})
        entries = servers or [ServerEntry("Alpha", master.address, "", "The Alpha realm", "Alpha", "Release.Txt")]
        return self.case.installation(files, version=n, servers=entries, **options)

    def assertInstallationIs(self, inst, n):
        """Every file of release n is in the installation with its content."""
        files = inst.files()
        for name, data in self.files(n).items():
            info = files.get(name.replace("\\", "/"))
            self.case.assertIsNotNone(info, f"{name} missing")
            self.case.assertEqual(hashlib.sha256(data).hexdigest(), info.sha256, f"{name} is not that of version {n}")


def write_tree(root, files):
    """Writes {relative name with '/': bytes} under `root`, making the folders."""
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)


def patch_server_lines(server, timeout=10):
    """The patch server's log lines about served or refused requests, in order, once every
    connection it took has ended: a transfer is logged when the patcher has closed after it."""
    deadline = time.monotonic() + timeout
    output = server.output()
    while output.count(": connected") > output.count("; closed") and time.monotonic() < deadline:
        time.sleep(0.05)
        output = server.output()
    return [line for line in output.splitlines() if " -> " in line or "refused" in line]


def trust_root(certificate):
    """Makes this Wine user trust a root certificate, as a publisher's root is trusted: the
    current user's "Root" store keeps each certificate under its SHA-1 thumbprint as a "Blob" of
    properties, the certificate itself being property 32."""
    with open(certificate, "rb") as source:
        der = source.read()
    if der.startswith(b"-----BEGIN"):
        import base64
        body = b"".join(line for line in der.splitlines() if not line.startswith(b"-----"))
        der = base64.b64decode(body)
    thumbprint = hashlib.sha1(der).hexdigest().upper()
    blob = struct.pack("<III", 32, 1, len(der)) + der
    store = Registry(f"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\{thumbprint}")
    store.set("Blob", RegValue(REG_BINARY, blob)).values()
