"""What the patch library is asked to apply, and what its journal may touch: a signed container
between other versions than the announced step is refused; a journal that does not match the
installation deletes nothing; a plain file brings Version.Txt along."""

import struct
import zlib

import elke2e
from elke2e import On
from patch_releases import HIDDEN_WORD, Releases, game_versions, patch_server_lines

SET_ASIDE = "PATCHW32: Patch.Jnl damaged or not matching the installation: set aside as Patch.Jnl.bad\r\n"


def journal(phase, container, entries):
    """A well-formed journal record: (flags, path, before digest, staged digest) per entry."""
    def text(value):
        data = value.encode()
        return struct.pack("<H", len(data)) + data
    record = b"ELKJRNL2" + bytes([phase]) + text(container) + struct.pack("<III", 1, 2, len(entries))
    for flags, path, before, staged in entries:
        record += bytes([flags]) + text(path) + (before if flags & 1 else b"") + (staged if flags & 2 else b"")
    record += struct.pack("<I", 0)
    return record + struct.pack("<I", zlib.crc32(record))


def files_but_the_empty_download_record(inst):
    """The installation's files after a run that deleted the patch it downloaded: the download
    record it began stays, with that patch forgotten."""
    files = inst.files()
    assert inst.read("Patch.Own") == b"", inst.read("Patch.Own")
    del files["Patch.Own"]
    return files


class ApplyChecks(elke2e.PatcherTestCase):
    def test_stored_reverse_patch_served_as_the_upgrade_is_refused(self):
        releases = Releases(self, game_versions(3))
        reverse = releases.library_patch(1, 2)
        releases.library_patch(2, 3)
        # The hostile server serves the signed way back from 2 to 1 as the step from 2 to 3.
        with open(f"{releases.patches}/2to3.elp", "wb") as out:
            out.write(reverse)
        patch = releases.patch_server()
        master = releases.master(3, [patch])
        inst = releases.installation(2, master, extra={"2to1.rtp": reverse})
        before = inst.files()

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])

        self.assertExitCode(result, 234)
        self.assertEqual(2, result.registry["Version"])
        self.assertEqual(before, files_but_the_empty_download_record(inst))
        refused = "Patch not applied: 2to3.elp: refused by PATCHW32.dll with 15 ("
        self.assertEqual(3, len([t for t in result.trace_texts() if t.startswith(refused)]), result.story())
        self.assertEqual(3, len(patch_server_lines(patch)), patch.output())
        box, = result.windows_titled("Error Message")
        self.assertIn("2to3.elp", box.text)
        self.assertIn("15", box.text)

    def test_missing_library_ends_after_three_cycles_with_a_message(self):
        releases = Releases(self, game_versions(2))
        releases.library_patch(1, 2)
        patch = releases.patch_server()
        master = releases.master(2, [patch])
        inst = releases.installation(1, master)
        inst.remove("PATCHW32.dll")
        before = inst.files()

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])

        self.assertExitCode(result, 234)
        self.assertEqual(1, result.registry["Version"])
        self.assertEqual(before, files_but_the_empty_download_record(inst))
        trace = "Patch not applied: 1to2.elp: PATCHW32.dll is missing or cannot be used\r\n"
        self.assertEqual(3, result.trace_texts().count(trace), result.story())
        self.assertEqual(3, len(patch_server_lines(patch)), patch.output())
        box, = result.windows_titled("Error Message")
        self.assertEqual(inst.message(191) % "1to2.elp", box.text)

    def test_unsigned_program_ends_after_three_cycles_with_a_message(self):
        releases = Releases(self, game_versions(1))
        releases.program_patch("Setup2.exe", 1, 2, signed=False)
        patch = releases.patch_server()
        inst = releases.installation(1, releases.master(2, [patch]))

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")], linger=0)

        self.assertExitCode(result, 234)
        self.assertEqual(1, result.registry["Version"])
        self.assertFalse(inst.exists("Setup2.exe"))
        trace = "Patch not applied: Setup2.exe: the program's signature is not valid\r\n"
        self.assertEqual(3, result.trace_texts().count(trace), result.story())
        self.assertEqual(3, len(patch_server_lines(patch)), patch.output())
        box, = result.windows_titled("Error Message")
        self.assertEqual(inst.message(193) % "Setup2.exe", box.text)

    def test_planted_journal_deletes_nothing_and_the_patch_applies(self):
        releases = Releases(self, game_versions(2))
        releases.library_patch(1, 2)
        master = releases.master(2, [releases.patch_server()])
        # Swapping, each file "moved in" where nothing stood: the former repair deleted them.
        planted = journal(2, "1to2.elp", [(2, "Game.EXE", b"", b"\x11" * 32), (2, "Data/World.dat", b"", b"\x22" * 32)])
        inst = releases.installation(1, master, extra={"Patch.Jnl": planted})

        result = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(result, 1)
        self.assertEqual(2, result.registry["Version"])
        releases.assertInstallationIs(inst, 2)
        self.assertEqual(planted, inst.read("Patch.Jnl.bad"))
        self.assertFalse(inst.exists("Patch.Jnl"))
        self.assertTrue(result.has_trace(SET_ASIDE), result.story())

    def test_damaged_journal_is_set_aside_rather_than_blocking_the_patch(self):
        releases = Releases(self, game_versions(2))
        releases.library_patch(1, 2)
        master = releases.master(2, [releases.patch_server()])
        inst = releases.installation(1, master, extra={"Patch.Jnl": b"ELKJRNL2 cut short"})

        result = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(result, 1)
        self.assertEqual(2, result.registry["Version"])
        releases.assertInstallationIs(inst, 2)
        self.assertEqual(b"ELKJRNL2 cut short", inst.read("Patch.Jnl.bad"))
        self.assertTrue(result.has_trace(SET_ASIDE), result.story())

    def test_plain_file_rewrites_version_txt_so_the_next_start_is_up_to_date(self):
        releases = Releases(self, game_versions(1))
        releases.plain_file("News.Txt", b"The northern maps are open.\r\n", 1, 2)
        patch = releases.patch_server()
        master = releases.master(2, [patch])
        inst = releases.installation(1, master)

        first = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(first, 1)
        self.assertEqual(2, first.registry["Version"])
        self.assertEqual(b"2\r\n", inst.read("Version.Txt"))
        self.assertFalse(inst.exists("Version.Txt.new"))

        second = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(second, 232)
        self.assertEqual(1, len(patch_server_lines(patch)), patch.output())


if __name__ == "__main__":
    elke2e.main()
