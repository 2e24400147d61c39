"""The player leaves: Postpone during a download, Cancel while the patcher looks for a server,
Cancel in the server selection. The patcher ends with 234 and keeps what it has done."""

import elke2e
from elke2e import On
from patch_releases import HIDDEN_WORD, Releases, game_versions, noise


class Leaving(elke2e.PatcherTestCase):
    def test_postpone_during_the_second_download_keeps_the_first_step(self):
        versions = game_versions(3)
        # New data that does not compress makes the second download last a few seconds.
        versions[3]["Data/Music.dat"] = noise("music", 1500000)
        releases = Releases(self, versions)
        releases.library_patch(1, 2)
        releases.library_patch(2, 3)
        master = releases.master(3, [releases.patch_server()])
        inst = releases.installation(1, master)

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Eldmark Auto Patch", text="2to3.elp").press(1007)])

        self.assertExitCode(result, 234)
        self.assertEqual(2, result.registry["Version"])
        releases.assertInstallationIs(inst, 2)
        # What had arrived stays, to be resumed by the next run.
        partial = inst.read("2to3.elp")
        self.assertLess(len(partial), len(releases.served("2to3.elp")))
        self.assertEqual(releases.served("2to3.elp")[:len(partial)], partial)
        self.assertEqual([], result.documents_opened())

    def test_cancel_while_looking_for_a_server(self):
        releases = Releases(self, game_versions(1))
        master = releases.master(2, [], "--silent")
        inst = releases.installation(1, master)

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Eldmark Auto Patch", text="looking for").press("Cancel")])

        self.assertExitCode(result, 234)
        self.assertEqual(1, result.registry["Version"])
        self.assertEqual([], result.windows_titled("Error Message"))

    def test_cancel_in_the_server_selection(self):
        releases = Releases(self, game_versions(1))
        master = releases.master(2, [])
        inst = releases.installation(1, master)

        result = self.run_patcher(inst, "", [On("Eldmark").press("Cancel")])

        self.assertExitCode(result, 234)
        self.assertNotIn("ELKServerIP", result.registry)
        self.assertNotIn("request 1", master.output())


if __name__ == "__main__":
    elke2e.main()
