"""A game installation folder for one scenario, with the patcher copied into it."""

import hashlib
import os
import shutil
import tempfile

from . import environment
from .language import Language

PATCHER_NAME = "elkpatch.exe"
PATCH_LIBRARY_NAME = "PATCHW32.dll"

class ServerEntry:
    """One game server of ServerList.Txt: six lines."""

    def __init__(self, name, master="", proxy="", description="", link_caption="", link_target=""):
        self.lines = [name, master, proxy, description, link_caption, link_target]

    def text(self):
        return "".join(line + "\r\n" for line in self.lines)


class FileInfo:
    def __init__(self, size, sha256):
        self.size = size
        self.sha256 = sha256

    def __eq__(self, other):
        return isinstance(other, FileInfo) and (self.size, self.sha256) == (other.size, other.sha256)

    def __repr__(self):
        return f"FileInfo({self.size}, {self.sha256[:12]})"


def _bytes(data):
    return data.encode(Language.ENCODING) if isinstance(data, str) else bytes(data)


def security_list(entries):
    """Security.Chk for (name, size) pairs; the size may be any text, written as the size line."""
    return "".join(f"{name}\r\n{size}\r\n" for name, size in entries) + "END\r\n"


class Installation:
    """A fresh installation folder.

    files:    {relative name: bytes or str}; written last, so they replace the generated files.
    security: names (their sizes taken from `files`) or (name, size) pairs for Security.Chk;
              None writes no Security.Chk at all. The default lists nothing ("END" only).
    version:  the number in Version.Txt; None writes no Version.Txt.
    servers:  ServerEntry list for ServerList.Txt; None writes none.
    language: bytes or str for Language.Txt; None takes demo/Language.Txt; False writes none.
    patcher:  copy elkpatch.exe and PATCHW32.dll into the folder.
    """

    def __init__(self, files=None, *, security=(), version=1, servers=None, language=None, patcher=True):
        self.root = tempfile.mkdtemp(prefix="inst-", dir=environment.work_dir())
        self.path = os.path.join(self.root, "Eldmark")
        self.harness_dir = os.path.join(self.root, "harness")  # run files, kept out of the installation
        os.makedirs(self.path)
        os.makedirs(self.harness_dir)
        files = dict(files or {})
        if language is None:
            demo = environment.demo_file("Language.Txt")
            if not demo:
                raise RuntimeError("ELK_DEMO_DIR holds no Language.Txt")
            with open(demo, "rb") as source:
                self.write("Language.Txt", source.read())
        elif language is not False:
            self.write("Language.Txt", language)
        if security is not None:
            entries = [(e, len(_bytes(files[e]))) if isinstance(e, str) else e for e in security]
            self.write("Security.Chk", security_list(entries))
        if version is not None:
            self.write("Version.Txt", f"{version}\r\n")
        if servers is not None:
            self.write("ServerList.Txt", "".join(server.text() for server in servers))
        for name, data in files.items():
            self.write(name, data)
        self.program = None
        if patcher:
            self.program = os.path.join(self.path, PATCHER_NAME)
            shutil.copyfile(environment.patcher_path(), self.program)
            shutil.copyfile(environment.patch_library_path(), os.path.join(self.path, PATCH_LIBRARY_NAME))

    @property
    def windows_path(self):
        return environment.windows_path(self.path)

    def file(self, name):
        return os.path.join(self.path, *name.split("/"))

    def write(self, name, data):
        path = self.file(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(_bytes(data))

    def read(self, name):
        with open(self.file(name), "rb") as source:
            return source.read()

    def exists(self, name):
        return os.path.exists(self.file(name))

    def remove(self, name):
        os.remove(self.file(name))

    def files(self):
        """{relative name with '/': FileInfo} of everything in the folder."""
        found = {}
        for folder, _, names in os.walk(self.path):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as source:
                    data = source.read()
                found[os.path.relpath(path, self.path).replace(os.sep, "/")] = FileInfo(
                    len(data), hashlib.sha256(data).hexdigest())
        return found

    def language(self):
        return Language.from_file(self.file("Language.Txt"))

    def message(self, number):
        """Message `number` of this installation's Language.Txt, as the patcher shows it."""
        return self.language().message(number)

    def cleanup(self):
        if not environment.keep_files():
            shutil.rmtree(self.root, ignore_errors=True)
