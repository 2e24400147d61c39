"""An installation behind the announced version is patched up to it: library patches one after
another, a plain file, a download resumed where an earlier run left it."""

import elke2e
from elke2e import On
from patch_releases import HIDDEN_WORD, Releases, game_versions, patch_server_lines


class Patching(elke2e.PatcherTestCase):
    def test_three_versions_behind_are_patched_one_after_another(self):
        versions = game_versions(4)
        versions[4]["Release.Txt"] = b"What is new in version 4\r\n"
        releases = Releases(self, versions)
        for old in (1, 2, 3):
            releases.library_patch(old, old + 1)
        patch = releases.patch_server()
        master = releases.master(4, [patch])
        inst = releases.installation(1, master)

        result = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(result, 1)
        self.assertEqual(4, result.registry["Version"])
        releases.assertInstallationIs(inst, 4)
        # Each step asked for the patch of the version the previous step had recorded.
        served = patch_server_lines(patch)
        self.assertEqual(3, len(served), patch.output())
        for line, old in zip(served, (1, 2, 3)):
            self.assertIn(f"version {old} -> {old}to{old + 1}.elp ({old + 1})", line)
            self.assertIn(", complete", line)
        # Each step down stays possible: every patch brought its reverse patch along. The patches
        # themselves are given back once applied, and nothing is left to resume.
        for old in (1, 2, 3):
            self.assertTrue(inst.exists(f"{old + 1}to{old}.rtp"))
            self.assertFalse(inst.exists(f"{old}to{old + 1}.elp"))
        self.assertFalse(inst.exists("Patch.Own"))
        # The release notes open once, after the last patch.
        self.assertEqual([inst.windows_path + "\\Release.Txt"], result.documents_opened())
        texts = result.trace_texts()
        self.assertEqual(1, texts.count("Opening Release.Txt\r\n"))
        self.assertEqual(3, len([t for t in texts if t.startswith("TTTTTTT")]), result.story())
        self.assertLess(max(i for i, t in enumerate(texts) if t == "TTTTTTT: "),
                        texts.index("Opening Release.Txt\r\n"))

    def test_plain_file_is_recorded_without_the_patch_library(self):
        releases = Releases(self, game_versions(2))
        releases.library_patch(1, 2)
        releases.plain_file("News.Txt", b"The northern maps are open.\r\n", 2, 3)
        patch = releases.patch_server()
        master = releases.master(3, [patch])
        # An old copy of the file is replaced whole, never resumed.
        inst = releases.installation(1, master, extra={"News.Txt": b"old news, longer than the new ones " * 4})

        result = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(result, 1)
        self.assertEqual(3, result.registry["Version"])
        self.assertEqual(b"The northern maps are open.\r\n", inst.read("News.Txt"))
        # Version.Txt says the version the plain file brought; everything else is release 2.
        self.assertEqual(b"3\r\n", inst.read("Version.Txt"))
        inst.write("Version.Txt", b"2\r\n")
        releases.assertInstallationIs(inst, 2)
        self.assertIn("offset 0", patch_server_lines(patch)[-1])
        # Release.Txt follows only a library patch that reaches the announced version.
        self.assertEqual([], result.documents_opened())

    def test_interrupted_download_resumes_in_the_next_run(self):
        releases = Releases(self, game_versions(2))
        releases.library_patch(1, 2)
        whole = releases.served("1to2.elp")
        cut = len(whole) // 2
        broken = releases.patch_server("--close-after", cut, "--chunk", 500)
        master = releases.master(2, [broken])
        inst = releases.installation(1, master)

        first = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])

        self.assertExitCode(first, 233)
        self.assertEqual(inst.message(85), first.windows_titled("Error Message")[0].text)
        self.assertEqual(whole[:cut], inst.read("1to2.elp"))
        self.assertEqual(1, first.registry["Version"])

        broken.stop()
        patch = releases.patch_server()
        inst.write("ServerList.Txt", elke2e.ServerEntry("Alpha", releases.master(2, [patch]).address).text())
        second = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(second, 1)
        self.assertIn(f"offset {cut}, sent {len(whole) - cut}, complete", patch_server_lines(patch)[-1])
        self.assertEqual(2, second.registry["Version"])
        releases.assertInstallationIs(inst, 2)


if __name__ == "__main__":
    elke2e.main()
