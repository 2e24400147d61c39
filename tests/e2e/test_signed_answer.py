"""An installation that holds the operator's answer key (Answer.Key) believes only answers that
the master server signed for its own requests: forged answers from the master's address count as
no answer at all. One without the key behaves as before, whatever the master does."""

import os

import elke2e
from elke2e import On, registry
from patch_releases import HIDDEN_WORD, Releases, game_versions

UNSIGNED = "Unsigned version answer ignored\r\n"
NOT_FOR_THIS_QUERY = "Version answer not signed for this query ignored\r\n"
KEY_HELD = "Answer.Key held: only signed answers are believed\r\n"


class SignedAnswer(elke2e.PatcherTestCase):
    def setUp(self):
        super().setUp()
        self.releases = Releases(self, game_versions(2))
        self.releases.library_patch(1, 2)
        self.answer_key, self.answer_public = self.keygen("answer")

    def keygen(self, name):
        folder = self.releases.folder
        private, public = os.path.join(folder, f"{name}.pem"), os.path.join(folder, f"{name}.Key")
        self.releases.servers.make_patch("keygen", "--kind", "answer", "--private", private, "--public", public)
        with open(public, "rb") as key:
            return private, key.read()

    def player_installation(self, master, with_key):
        extra = {"Answer.Key": self.answer_public} if with_key else {}
        return self.releases.installation(1, master, extra=extra)

    def test_forged_answers_from_the_masters_address_are_not_taken(self):
        # Whoever answers from the master's address here is not the operator: it either does not
        # sign, or signs with a key of its own. The operator's master is silent.
        _, stranger_public = self.keygen("stranger")
        stranger_key = os.path.join(self.releases.folder, "stranger.pem")
        patch = self.releases.patch_server()
        for forger_options, trace in (((), UNSIGNED), (("--answer-key", stranger_key), NOT_FOR_THIS_QUERY)):
            with self.subTest(forger=forger_options):
                forger = self.releases.master(9, [patch], *forger_options)
                inst = self.player_installation(forger, with_key=True)
                registry.clear()
                registry.set("Steward's Word", 1)

                result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])

                self.assertExitCode(result, 234)
                self.assertEqual(inst.message(51), result.windows_titled("Error Message")[0].text)
                self.assertEqual(1, result.registry["Version"])
                self.assertEqual([], result.files_changed())
                self.assertEqual([], result.files_added())
                texts = result.trace_texts()
                self.assertIn(KEY_HELD, texts)
                # Every answer came and was dropped; the query went on to its 16th request.
                self.assertEqual(16, texts.count("Send Packet!\r\n"))
                self.assertGreaterEqual(texts.count(trace), 2, result.story())
                self.assertNotIn("connected", patch.output())
                forger.stop()
        self.assertNotEqual(stranger_public, self.answer_public)

    def test_answer_signed_by_the_operators_master_patches(self):
        patch = self.releases.patch_server()
        master = self.releases.master(2, [patch], "--answer-key", self.answer_key)
        inst = self.player_installation(master, with_key=True)

        result = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(result, 1)
        self.assertEqual(2, result.registry["Version"])
        self.releases.assertInstallationIs(inst, 2)
        self.assertIn("request 1 from", master.output())
        self.assertIn("patch servers (signed)", master.output())
        texts = result.trace_texts()
        self.assertIn(KEY_HELD, texts)
        self.assertNotIn(UNSIGNED, texts)
        self.assertNotIn(NOT_FOR_THIS_QUERY, texts)

    def test_without_the_key_the_described_request_gets_the_described_answer(self):
        patch = self.releases.patch_server()
        master = self.releases.master(2, [patch], "--answer-key", self.answer_key)
        inst = self.player_installation(master, with_key=False)

        result = self.run_patcher(inst, HIDDEN_WORD)

        self.assertExitCode(result, 1)
        self.assertEqual(2, result.registry["Version"])
        self.releases.assertInstallationIs(inst, 2)
        self.assertRegex(master.output(), r"request 1 from .*: answered version 2 with 1 patch servers\n")
        self.assertNotIn("(signed)", master.output())
        self.assertNotIn(KEY_HELD, result.trace_texts())


if __name__ == "__main__":
    elke2e.main()
