"""After a failover the patch server failed over to is the one that serves the rest of the run:
later downloads reconnect to it, not to the server that refused."""

import os

import elke2e
from elke2e import On
from patch_releases import HIDDEN_WORD, Releases, game_versions, patch_server_lines

PATCHES = 12


class FailoverSticks(elke2e.PatcherTestCase):
    def test_server_failed_over_to_serves_every_later_patch(self):
        releases = Releases(self, game_versions(PATCHES + 1))
        for n in range(1, PATCHES + 1):
            releases.library_patch(n, n + 1)
        good = releases.patch_server()
        # An empty index: this server refuses every version (reason 1) and names the good one.
        empty = os.path.join(releases.folder, "empty.txt")
        open(empty, "w").close()
        refusing = releases.patch_server("--index", empty, "--alternative", good.address)
        master = releases.master(PATCHES + 1, [refusing])
        inst = releases.installation(1, master)

        # Should no server be left, message 85 is answered so that the run ends with its code.
        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])

        self.assertExitCode(result, 1)
        self.assertEqual(PATCHES + 1, result.registry["Version"])
        releases.assertInstallationIs(inst, PATCHES + 1)
        self.assertEqual(1, len(patch_server_lines(refusing)), refusing.output())
        self.assertIn("refused with reason 1", patch_server_lines(refusing)[0])
        served = patch_server_lines(good)
        self.assertEqual(PATCHES, len(served), good.output())
        for n, line in enumerate(served, start=1):
            self.assertIn(f"version {n} -> {n}to{n + 1}.elp ({n + 1})", line)
        texts = result.trace_texts()
        self.assertEqual(1, texts.count("Trying to find another Server\r\n"))
        self.assertEqual(1, texts.count("Step 3\r\n"))


if __name__ == "__main__":
    elke2e.main()
