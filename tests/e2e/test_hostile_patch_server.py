"""A patch server run by an attacker names the files the installation trusts, loads or runs. None
of them is stored: the installation stays byte for byte as it was, the patcher moves on as after a
refusal, and with no server left it ends with message 85 and 233."""

import os
import struct

import elke2e
from elke2e import LISTENING, On, ServerEntry
from elke2e.hostile import HostilePatchServer

HIDDEN_WORD = "Quill Ferd"
STRANGER = b"MZ" + b"\x90" * 13310  # a 13,312-byte library of the attacker's


class HostilePatchServerTest(elke2e.PatcherTestCase):
    def installation_at(self, hostile):
        master = self.servers().master("--port", "{udp_port}", "--announce", "4", "--patch-server", hostile.address)
        files = {"Game.EXE": b"game" * 100, "Data/World.dat": b"world" * 50, "Publishers.Txt": "Halvoran Games\r\n",
                 "Operator.Key": b"the operator's public key", "3to2.rtp": b"reverse three to two",
                 "2to1.rtp": b"reverse two to one" * 3}
        return self.installation(files=files, security=["Game.EXE", "Data/World.dat"], version=3,
                                 servers=[ServerEntry("Alpha", master.address)])

    def run_against(self, inst, hostile):
        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])
        self.assertExitCode(result, 233)
        self.assertEqual([], result.files_added(), result.story())
        self.assertEqual([], result.files_changed())
        self.assertEqual([], result.files_removed())
        box, = [w for w in result.windows_titled("Error Message") if w.pid == result.pid]
        self.assertEqual(inst.message(85), box.text.rstrip("\r\n"))
        self.assertEqual(3, result.registry["Version"])
        return result

    def test_names_the_installation_trusts_loads_or_runs_are_refused_and_change_nothing(self):
        cases = [
            ("PATCHW32.dll", STRANGER, None, False),
            ("Publishers.Txt", b"Someone Else\r\n", None, False),
            ("2to1.rtp", b"", len(b"reverse two to one" * 3), False),
            ("Game.EXE", b"", 0, False),
            ("Security.Chk", b"", 0, False),
            ("wintrust.dll", STRANGER, None, False),
            ("version.dll", STRANGER, None, False),
            ("NUL.rtp", b"x" * 100, None, False),
            ("SECURI~1.CHK", b"", 0, False),
            ("Patch.Jnl", b"ELKJRNL1" + b"\x00" * 40, None, True),
        ]
        for name, data, size, drop in cases:
            with self.subTest(name=name):
                hostile = HostilePatchServer(name, size=size, data=data, version=4, drop=drop)
                self.addCleanup(hostile.stop)
                inst = self.installation_at(hostile)
                result = self.run_against(inst, hostile)
                self.assertTrue(result.traces_containing("Name refused"), result.story())
                self.assertTrue(result.has_trace("Trying to find another Server\r\n"))
                # One connection and one answer: refused names are not asked for again and again.
                self.assertEqual(1, hostile.connections)
                self.assertEqual(4, len(hostile.received[0]), "only the version, never a resume offset")

    # The key arrives with the connection dropped; at the next start nothing of it is resumed.
    def test_a_dropped_key_download_is_not_kept_for_the_next_start(self):
        hostile = HostilePatchServer("Operator.Key", size=5000, data=b"k" * 5000, version=4, drop=True)
        self.addCleanup(hostile.stop)
        inst = self.installation_at(hostile)
        before = inst.files()
        self.run_against(inst, hostile)
        self.run_against(inst, hostile)
        self.assertEqual(before, inst.files())
        self.assertFalse(inst.exists("Patch.Own"))


    # Whatever the first server answers instead of a file it may give, the next one is asked.
    def test_a_refused_name_a_malformed_reply_or_an_unknown_refusal_fail_over_to_the_next_server(self):
        cases = [
            ("refused name", dict(name="PATCHW32.dll", data=STRANGER)),
            ("malformed reply", dict(reply=struct.pack(">IIH", 101, 10, 2491))),
            ("refusal without a reason", dict(reply=bytes([0, 0, 0, 0, 7, 0, 0]))),
        ]
        for what, hostile_options in cases:
            with self.subTest(what):
                servers = self.servers()
                folder = os.path.join(servers.folder, "patches")
                os.makedirs(folder)
                with open(os.path.join(folder, "101.Txt"), "wb") as out:
                    out.write(b"release 101")
                with open(os.path.join(folder, "index.txt"), "w") as out:
                    out.write("100 101.Txt 101\n")
                good = servers.patch_server("--port", "0", "--folder", folder, port_from=LISTENING)
                hostile = HostilePatchServer(**hostile_options)
                self.addCleanup(hostile.stop)
                master = servers.master("--port", "{udp_port}", "--announce", "101", "--patch-server", hostile.address,
                                        "--patch-server", good.address)
                inst = self.installation(version=100, servers=[ServerEntry("Alpha", master.address)])
                result = self.run_patcher(inst, HIDDEN_WORD)
                self.assertExitCode(result, 1)
                self.assertEqual(1, hostile.connections)
                self.assertTrue(result.has_trace("Trying to find another Server\r\n"), result.story())
                self.assertEqual(b"release 101", inst.read("101.Txt"))
                self.assertEqual(101, result.registry["Version"])
                # The plain file is in place for good: the record of downloads begun names nothing.
                self.assertEqual(["101.Txt"], result.files_added())
                # A plain file that brings a version records it in Version.Txt as well.
                self.assertEqual(["Version.Txt"], result.files_changed())
                self.assertEqual(b"101\r\n", inst.read("Version.Txt"))


if __name__ == "__main__":
    elke2e.main()
