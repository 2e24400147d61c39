"""Patch servers that cannot serve: a refusal that names other servers moves the patcher on to
them; a server that stays silent is given up; with no usable server at all the player is told
(message 85) and the patcher ends with 233."""

import elke2e
from elke2e import On, free_port
from patch_releases import HIDDEN_WORD, Releases, game_versions, patch_server_lines

NO_SERVER = [On("Error Message").press("OK")]


class Failover(elke2e.PatcherTestCase):
    def setUp(self):
        super().setUp()
        self.releases = Releases(self, game_versions(2))
        self.releases.library_patch(1, 2)

    def test_refusal_names_the_server_that_serves(self):
        cases = [
            ("no valid patch", [], "refused with reason 1"),
            ("server full", ["--refuse-before-go-ahead", 2], "refused with reason 2 (instead of the go-ahead)"),
        ]
        for title, options, refusal in cases:
            with self.subTest(title):
                good = self.releases.patch_server()
                # An empty index: this server has a patch for no version.
                empty = self.releases.servers.folder + f"/empty-{len(self.releases.servers.running)}.txt"
                open(empty, "w").close()
                refusing = self.releases.patch_server("--index", empty, "--alternative", good.address, *options)
                master = self.releases.master(2, [refusing])
                inst = self.releases.installation(1, master)

                result = self.run_patcher(inst, HIDDEN_WORD)

                self.assertExitCode(result, 1)
                self.assertEqual(2, result.registry["Version"])
                self.releases.assertInstallationIs(inst, 2)
                self.assertIn(refusal, refusing.output())
                self.assertIn("version 1 -> 1to2.elp (2)", patch_server_lines(good)[0])
                texts = result.trace_texts()
                self.assertLess(texts.index("Trying to find another Server\r\n"), texts.index("Step 3\r\n"))
                self.assertIn(f"127.0.0.1 : {good.port}", "".join(texts))

    def test_no_usable_patch_server_ends_with_233(self):
        cases = [
            ("nobody listens", [f"127.0.0.1:{free_port('tcp')}"]),
            ("none announced", []),
        ]
        for title, announced in cases:
            with self.subTest(title):
                master = self.releases.master(2, announced)
                inst = self.releases.installation(1, master)

                result = self.run_patcher(inst, HIDDEN_WORD, NO_SERVER)

                self.assertExitCode(result, 233)
                self.assertTrue(result.has_trace("No Server in list\r\n"))
                self.assertEqual(inst.message(85), result.windows_titled("Error Message")[0].text)
                self.assertEqual(1, result.registry["Version"])

    def test_failovers_end_after_the_eleventh(self):
        # A server that is always full and names only itself: each failover finds it again.
        full = self.releases.servers.patch_server("--port", "{tcp_port}", "--folder", self.releases.patches,
                                                  "--refuse-before-go-ahead", 2, "--alternative",
                                                  "127.0.0.1:{tcp_port}", ready="tcp")
        master = self.releases.master(2, [full])
        inst = self.releases.installation(1, master)

        result = self.run_patcher(inst, HIDDEN_WORD, NO_SERVER)

        self.assertExitCode(result, 233)
        texts = result.trace_texts()
        self.assertEqual(12, texts.count("Trying to find another Server\r\n"))
        self.assertEqual(11, texts.count("Step 3\r\n"))
        self.assertEqual(inst.message(85), result.windows_titled("Error Message")[0].text)

    def test_silent_patch_server_is_given_up(self):
        silent = self.releases.patch_server("--silent")
        good = self.releases.patch_server()
        master = self.releases.master(2, [silent, good])
        inst = self.releases.installation(1, master)

        result = self.run_patcher(inst, HIDDEN_WORD, timeout=120)

        self.assertExitCode(result, 1)
        self.assertEqual(2, result.registry["Version"])
        texts = result.trace_texts()
        self.assertLess(texts.index("No answer from the patch server\r\n"), texts.index("Download abandoned\r\n"))
        self.assertLess(texts.index("Download abandoned\r\n"), texts.index("Trying to find another Server\r\n"))
        self.assertIn("version 1 -> 1to2.elp (2)", patch_server_lines(good)[0])
        self.assertNotIn("Error 1\r\n", texts)
        # The patcher waited its full 10 s for the go-ahead before moving on, and no longer than
        # the 30 s it once waited.
        answered = next(t for t in result.traces if t.text == "No answer from the patch server\r\n")
        connected = next(t for t in result.traces if t.text.startswith("Trying to connect on server"))
        self.assertGreaterEqual(answered.tick - connected.tick, 10000)
        self.assertLess(answered.tick - connected.tick, 30000)


if __name__ == "__main__":
    elke2e.main()
