"""The installation already is at the announced version: the patcher says so by its exit code
and touches nothing."""

import elke2e
from patch_releases import HIDDEN_WORD, Releases, game_versions


class UpToDate(elke2e.PatcherTestCase):
    def test_installed_version_announced_ends_with_232(self):
        releases = Releases(self, game_versions(1, first=7))
        patch = releases.patch_server()
        master = releases.master(7, [patch])
        inst = releases.installation(7, master)

        result = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(result, 232)
        self.assertEqual(7, result.registry["Version"])
        self.assertEqual(master.address, result.registry["ELKServerIP2"])
        self.assertTrue(result.has_trace("Update [7] Current [7]\r\n"), result.story())
        self.assertEqual([], result.files_added())
        self.assertEqual([], result.files_changed())
        self.assertNotIn("connected", patch.output())


if __name__ == "__main__":
    elke2e.main()
