"""A player behind a proxy: the first connection goes to the chosen server's proxy address, the
reconnections of later downloads to the patch servers themselves."""

import elke2e
from elke2e import On, ServerEntry, registry
from patch_releases import Releases, game_versions, patch_server_lines


class Proxy(elke2e.PatcherTestCase):
    def test_first_connection_through_the_proxy_later_ones_direct(self):
        releases = Releases(self, game_versions(3))
        releases.library_patch(1, 2)
        releases.library_patch(2, 3)
        # The proxy passes the stream on unchanged, so a patch server can stand in for it.
        proxy = releases.patch_server()
        direct = releases.patch_server()
        master = releases.master(3, [direct])
        inst = releases.installation(1, master, servers=[
            ServerEntry("Alpha", master.address, proxy.address, "The Alpha realm", "Alpha", "Release.Txt")])
        registry.set("Proxy", 1).set("ELKServerIP", "Alpha")

        result = self.run_patcher(inst, "", [On("Eldmark", text="Alpha").press("Connect")])

        self.assertExitCode(result, 1)
        dialog, = result.windows_titled("Eldmark")
        self.assertTrue(dialog.control(1013).checked)
        self.assertEqual(3, result.registry["Version"])
        self.assertEqual(1, result.registry["Proxy"])
        self.assertEqual("Alpha", result.registry["ELKServerIP"])
        self.assertIn("version 1 -> 1to2.elp (2)", " ".join(patch_server_lines(proxy)))
        self.assertEqual(1, len(patch_server_lines(proxy)), proxy.output())
        self.assertIn("version 2 -> 2to3.elp (3)", " ".join(patch_server_lines(direct)))
        self.assertEqual(1, len(patch_server_lines(direct)), direct.output())
        texts = result.trace_texts()
        self.assertIn("LOGGIN ON PROXY!", texts)
        self.assertIn(proxy.address, texts)


if __name__ == "__main__":
    elke2e.main()
