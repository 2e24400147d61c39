"""Fails when the launcher imports at start a DLL that Windows would look for in the program's
folder first: only KnownDLLs (taken from the system folder whatever the search order) may stand in
its import table. Reads the PE file itself, so it needs nothing of the toolchain.

    check_imports.py elkpatch.exe
"""

import struct
import sys
import unittest

# The KnownDLLs common to Windows 7 to 11; ntdll is loaded before anything else.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll", "imagehlp.dll",
    "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}

IMPORT_DIRECTORY = 1


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ file")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + {0x10B: 96, 0x20B: 112}[magic]
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(16)]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(sections)]

    def offset(self, rva):
        for virtual_size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError("address 0x%x lies in no section" % rva)

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imported_dlls(self):
        rva, _ = self.directories[IMPORT_DIRECTORY]
        names = []
        if rva == 0:
            return names
        entry = self.offset(rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, entry)
            if lookup == 0 and name == 0 and thunks == 0:
                return names
            names.append(self.text(name))
            entry += 20


class ImportTable(unittest.TestCase):
    path = None

    def test_only_known_dlls_are_imported_at_start(self):
        with open(self.path, "rb") as f:
            dlls = PeImage(f.read()).imported_dlls()
        self.assertIn("kernel32.dll", [d.lower() for d in dlls])  # the reader found the table
        self.assertEqual([], sorted(d for d in dlls if d.lower() not in KNOWN_DLLS),
                         "imported at start but not KnownDLLs: load them from the system folder")


if __name__ == "__main__":
    ImportTable.path = sys.argv.pop(1)
    unittest.main()
