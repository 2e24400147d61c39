"""The launcher runs on a 1 ms timer tick, so that its 10 ms and 5 ms pauses last what they say:
once it knows it may run, it asks for the resolution before anything else, and gives it back at
every way out (the normal end, an exit on the main thread, an exit on a dialog thread)."""

import elke2e
from elke2e import On, ServerEntry
from patch_releases import HIDDEN_WORD, Releases, game_versions

REQUESTED = "Timer resolution 1 ms\r\n"
RELEASED = "Timer resolution released\r\n"


class TimerResolution(elke2e.PatcherTestCase):
    def assertHeldForTheWholeRun(self, result, exit_code):
        self.assertExitCode(result, exit_code)
        texts = result.trace_texts()
        self.assertEqual(1, texts.count(REQUESTED), result.story())
        self.assertEqual(1, texts.count(RELEASED), result.story())
        # Requested before any other trace of the run, released after the last one.
        self.assertEqual(REQUESTED, texts[0])
        self.assertEqual(RELEASED, texts[-1])

    def test_every_way_out_gives_the_resolution_back(self):
        releases = Releases(self, game_versions(1))
        releases.plain_file("News.Txt", b"The northern maps are open.\r\n", 1, 2)
        patch = releases.patch_server()

        with self.subTest("normal end: a plain file brings the last version, WinMain returns"):
            inst = releases.installation(1, releases.master(2, [patch]))
            self.assertHeldForTheWholeRun(self.run_patcher(inst, HIDDEN_WORD), 1)

        with self.subTest("exit on the main thread: up to date"):
            inst = releases.installation(1, releases.master(1, [patch]))
            self.assertHeldForTheWholeRun(self.run_patcher(inst, HIDDEN_WORD), 232)

        with self.subTest("exit on a dialog thread: Cancel in the search dialog"):
            inst = self.installation(servers=[ServerEntry("Alpha", "127.0.0.1:1")])
            result = self.run_patcher(inst, HIDDEN_WORD, [On("Eldmark Auto Patch").press("Cancel")])
            self.assertHeldForTheWholeRun(result, 234)

        with self.subTest("exit with 0 on the main thread: no installation list"):
            inst = self.installation(security=None)
            result = self.run_patcher(inst, HIDDEN_WORD, [On("Warning").press("OK")])
            self.assertHeldForTheWholeRun(result, 0)

        with self.subTest("a refused second start asks for nothing"):
            result = self.run_patcher(self.installation(), HIDDEN_WORD, hold_windows=["DarovIVClass"])
            self.assertExitCode(result, 0)
            self.assertEqual([], result.trace_texts())


if __name__ == "__main__":
    elke2e.main()
