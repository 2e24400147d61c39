"""The announced version is lower than the installed one: the installation steps down one version
at a time with the reverse patches it keeps, a reverse patch program takes over, or a missing
reverse patch is reported (message 94)."""

import elke2e
from elke2e import On
from patch_releases import HIDDEN_WORD, Releases, game_versions


class StepDown(elke2e.PatcherTestCase):
    def setUp(self):
        super().setUp()
        self.releases = Releases(self, game_versions(3))
        self.reverse = {3: self.releases.library_patch(2, 3), 2: self.releases.library_patch(1, 2)}

    def test_two_reverse_patches_bring_it_down_two_versions(self):
        master = self.releases.master(1, [])
        inst = self.releases.installation(3, master, extra={"3to2.rtp": self.reverse[3], "2to1.rtp": self.reverse[2]})

        result = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(result, 1)
        self.assertEqual(1, result.registry["Version"])
        self.releases.assertInstallationIs(inst, 1)
        texts = result.trace_texts()
        self.assertLess(texts.index("PATCHW32: 3to2.rtp: 0\r\n"), texts.index("PATCHW32: 2to1.rtp: 0\r\n"))
        self.assertEqual([], result.documents_opened())

    def test_reverse_program_takes_over(self):
        program = self.releases.signed_program("3to2.exe")
        master = self.releases.master(1, [])
        inst = self.releases.installation(3, master, extra={"3to2.exe": program, "3to2.rtp": self.reverse[3]})

        result = self.run_patcher(inst, HIDDEN_WORD, linger=10)

        self.assertExitCode(result, 234)
        self.assertEqual(2, result.registry["Version"])
        self.assertIn("patch program ran\r\n", [t.text for t in result.all_traces])
        self.assertTrue(inst.exists("ProgramRan.Txt"))
        # The program does the step; the patcher applies nothing itself.
        self.releases.assertInstallationIs(inst, 3)

    def test_missing_reverse_patch_is_reported_with_the_announced_version(self):
        master = self.releases.master(1, [])
        inst = self.releases.installation(3, master, extra={"2to1.rtp": self.reverse[2]})

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])

        self.assertExitCode(result, 234)
        box, = result.windows_titled("Error Message")
        self.assertEqual(inst.message(94) % 1, box.text)
        self.assertEqual(3, result.registry["Version"])
        self.releases.assertInstallationIs(inst, 3)


if __name__ == "__main__":
    elke2e.main()
