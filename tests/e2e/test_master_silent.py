"""The chosen server's master service does not answer: after 16 requests about a second apart
the player is told (message 51) and may choose a server again, unless "Steward's Word" says the
patcher is to give up."""

import elke2e
from elke2e import On, ServerEntry, registry
from patch_releases import HIDDEN_WORD, Releases, game_versions

REQUEST = "Send Packet!\r\n"


class MasterSilent(elke2e.PatcherTestCase):
    def setUp(self):
        super().setUp()
        self.releases = Releases(self, game_versions(1, first=5))

    def assertSixteenRequestsASecondApart(self, traces):
        requests = [t for t in traces if t.text == REQUEST]
        self.assertEqual(16, len(requests))
        gaps = [(b.tick - a.tick) / 1000 for a, b in zip(requests, requests[1:])]
        # The patcher waits more than 1000 ms between requests by its own clock; the trace clock
        # may round, and a busy machine may be late, so only the lower bound is tight.
        self.assertTrue(all(0.95 <= gap < 10 for gap in gaps), gaps)

    def test_with_stewards_word_the_patcher_gives_up_with_234(self):
        master = self.releases.master(5, [], "--silent")
        inst = self.releases.installation(5, master)
        registry.set("Steward's Word", 1)

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])

        self.assertExitCode(result, 234)
        self.assertSixteenRequestsASecondApart(result.traces)
        box, = result.windows_titled("Error Message")
        self.assertEqual(inst.message(51), box.text)
        self.assertEqual([], result.windows_titled("Eldmark"))
        self.assertEqual(16, master.output().count("not answered (silent)"))

    def test_answer_to_the_sixteenth_request_comes_too_late(self):
        master = self.releases.master(6, [], "--answer-after", 16)
        inst = self.releases.installation(5, master)
        registry.set("Steward's Word", 1)

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])

        self.assertExitCode(result, 234)
        self.assertIn("request 16 from", master.output())
        self.assertEqual(inst.message(51), result.windows_titled("Error Message")[0].text)
        self.assertEqual(5, result.registry["Version"])

    def test_player_chooses_another_server_and_the_query_starts_afresh(self):
        silent = self.releases.master(5, [], "--silent")
        answering = self.releases.master(5, [])
        inst = self.releases.installation(5, silent, servers=[ServerEntry("Alpha", silent.address),
                                                              ServerEntry("Beta", answering.address)])
        # A later start with the hidden word: the stored text names no server, so it is the address.
        registry.set("ELKServerIP", silent.address)

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK"),
                                                      On("Eldmark").type(1009, "Beta"),
                                                      On("Eldmark", text="Beta").press("Connect")], timeout=90)

        self.assertExitCode(result, 232)
        self.assertEqual(inst.message(51), result.windows_titled("Error Message")[0].text)
        self.assertEqual(1, len(result.windows_titled("Eldmark")))
        self.assertEqual("Beta", result.registry["ELKServerIP"])
        self.assertEqual(answering.address, result.registry["ELKServerIP2"])
        # Sixteen requests to Alpha's master, then the new pass starts counting again.
        self.assertEqual(16, silent.output().count("not answered"))
        self.assertIn("request 1 from", answering.output())
        self.assertSixteenRequestsASecondApart(
            [t for t in result.traces if t.tick < result.windows_titled("Error Message")[0].tick])

    def test_late_answer_is_not_taken_for_the_next_pass(self):
        master = self.releases.master(5, [], "--answer-after", 16)
        inst = self.releases.installation(5, master)
        registry.set("ELKServerIP", master.address)

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK"),
                                                      On("Eldmark").press("Connect")], timeout=90)

        # The answer to the 16th request came after the first pass had given up; the second pass
        # drops it and asks again, and the 17th request is answered.
        self.assertExitCode(result, 232)
        texts = result.trace_texts()
        self.assertEqual(1, texts.count("Late answer of an earlier pass dropped\r\n"), result.story())
        self.assertLess(texts.index("Late answer of an earlier pass dropped\r\n"), texts.index("Case 65\r\n"))
        self.assertIn("request 17 from", master.output())

    def test_server_without_a_master_address_counts_as_unanswered_at_once(self):
        inst = self.releases.installation(5, None, servers=[ServerEntry("Alpha", ""), ServerEntry("Beta", "")])
        registry.set("Steward's Word", 1)

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])

        self.assertExitCode(result, 234)
        self.assertTrue(result.has_trace("No master server address\r\n"))
        self.assertNotIn(REQUEST, result.trace_texts())
        self.assertEqual(inst.message(51), result.windows_titled("Error Message")[0].text)
        self.assertEqual("", result.registry["ELKServerIP2"])


if __name__ == "__main__":
    elke2e.main()
