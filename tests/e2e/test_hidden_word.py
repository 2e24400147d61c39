"""A later start with the hidden word: no dialog runs, yet the stored choice leads to the same
servers as after the dialog. A stored name of a server of ServerList.Txt means that server's
master (and, behind a proxy, its proxy address); a stored text that names no server is the
master's address itself, as a launcher may store it."""

import elke2e
from elke2e import On, ServerEntry, registry
from patch_releases import HIDDEN_WORD, Releases, game_versions, patch_server_lines


class HiddenWord(elke2e.PatcherTestCase):
    def test_stored_choice_finds_the_master(self):
        releases = Releases(self, game_versions(1, first=5))
        master = releases.master(5, [])
        silent = releases.master(5, [], "--silent")
        cases = [
            ("name of the second server", "Alpha"),
            ("an address that names no server", master.address),
        ]
        for title, stored in cases:
            with self.subTest(title):
                inst = releases.installation(5, master, servers=[ServerEntry("Beta", silent.address),
                                                                 ServerEntry("Alpha", master.address)])
                registry.set("ELKServerIP", stored)
                # A master that is not found ends the run at once instead of offering the dialog.
                registry.set("Steward's Word", 1)

                result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])

                self.assertExitCode(result, 232)
                self.assertEqual([], result.windows_titled("Eldmark"))
                self.assertEqual(master.address, result.registry["ELKServerIP2"])
                self.assertEqual(stored, result.registry["ELKServerIP"])
                self.assertNotIn("request", silent.output())

    def test_behind_a_proxy_the_stored_servers_proxy_serves_the_first_download(self):
        releases = Releases(self, game_versions(2))
        releases.library_patch(1, 2)
        # The proxy passes the stream on unchanged, so a patch server can stand in for it.
        proxy = releases.patch_server()
        direct = releases.patch_server()
        master = releases.master(2, [direct])
        inst = releases.installation(1, master, servers=[
            ServerEntry("Beta", "127.0.0.1:1", "127.0.0.1:2", "The Beta realm", "Beta", "Release.Txt"),
            ServerEntry("Alpha", master.address, proxy.address, "The Alpha realm", "Alpha", "Release.Txt")])
        registry.set("Proxy", 1).set("ELKServerIP", "Alpha")

        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])

        self.assertExitCode(result, 1)
        self.assertEqual(2, result.registry["Version"])
        releases.assertInstallationIs(inst, 2)
        texts = result.trace_texts()
        self.assertIn("LOGGIN ON PROXY!", texts)
        self.assertIn(proxy.address, texts)
        self.assertNotIn("No proxy address\r\n", texts)
        served = patch_server_lines(proxy)
        self.assertEqual(1, len(served), proxy.output())
        self.assertIn("version 1 -> 1to2.elp (2)", served[0])
        self.assertEqual([], patch_server_lines(direct), direct.output())


if __name__ == "__main__":
    elke2e.main()
