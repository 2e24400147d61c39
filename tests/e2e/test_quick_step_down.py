"""A long step-down of quick steps: each step starts the patching dialog's thread anew and ends
it at once, usually before that thread has opened its dialog, so every start meets the previous
thread still at work in the dialog object they share."""

import elke2e
from patch_releases import HIDDEN_WORD, Releases, game_versions

TOP, BOTTOM = 12, 2


class QuickStepDown(elke2e.PatcherTestCase):
    def test_twelve_to_two_in_instant_steps_ends_normally_at_two(self):
        releases = Releases(self, game_versions(TOP))
        reverse = {f"{n}to{n - 1}.rtp": releases.library_patch(n - 1, n) for n in range(BOTTOM + 1, TOP + 1)}
        inst = releases.installation(TOP, releases.master(BOTTOM, []), extra=reverse)

        result = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(result, 1)
        self.assertEqual(BOTTOM, result.registry["Version"])
        releases.assertInstallationIs(inst, BOTTOM)
        applied = [t for t in result.trace_texts() if t.startswith("PATCHW32: ")]
        self.assertEqual([f"PATCHW32: {n}to{n - 1}.rtp: 0\r\n" for n in range(TOP, BOTTOM, -1)], applied)
        self.assertEqual([], result.traces_containing("dialog not shown"))


if __name__ == "__main__":
    elke2e.main()
