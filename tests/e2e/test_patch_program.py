"""A patch that is a program: started only when it passes the program check, and then the
patcher makes way for it (234); one that does not pass is never run and records nothing."""

import elke2e
from elke2e import On
from patch_releases import HIDDEN_WORD, Releases, game_versions, patch_server_lines

NOT_STARTED = "Patch not applied: Setup2.exe: the program's signature is not valid\r\n"


class PatchProgram(elke2e.PatcherTestCase):
    def setUp(self):
        super().setUp()
        self.releases = Releases(self, game_versions(1))

    def test_signed_program_is_started_and_takes_over(self):
        self.releases.program_patch("Setup2.exe", 1, 2)
        master = self.releases.master(2, [self.releases.patch_server()])
        inst = self.releases.installation(1, master)

        result = self.run_patcher(inst, HIDDEN_WORD, linger=10)

        self.assertExitCode(result, 234)
        self.assertEqual(2, result.registry["Version"])
        self.assertIn("patch program ran\r\n", [t.text for t in result.all_traces])
        self.assertTrue(inst.exists("ProgramRan.Txt"))

    def test_unsigned_program_is_not_started_and_no_version_recorded(self):
        self.releases.program_patch("Setup2.exe", 1, 2, signed=False)
        patch = self.releases.patch_server()
        master = self.releases.master(2, [patch])
        inst = self.releases.installation(1, master)

        with self.start_patcher(inst, HIDDEN_WORD, linger=5) as run:
            run.wait_for_trace(NOT_STARTED)
            # The patcher asks again for the patch of the version it is still at; the player
            # postpones that download.
            run.add(On("Eldmark Auto Patch", text="Postpone").press(1007))
        result = run.result

        self.assertExitCode(result, 234)
        self.assertEqual(1, result.registry["Version"])
        self.assertNotIn("patch program ran\r\n", [t.text for t in result.all_traces])
        self.assertFalse(inst.exists("ProgramRan.Txt"))
        served = patch_server_lines(patch)
        self.assertGreaterEqual(len(served), 2, patch.output())
        self.assertTrue(all("version 1 -> Setup2.exe (2)" in line for line in served), served)


if __name__ == "__main__":
    elke2e.main()
