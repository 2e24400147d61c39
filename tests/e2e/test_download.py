"""Patch downloads as the player meets them: a patch server that breaks off in the middle of the
file, and a full one that names another server where the file is then fetched."""

import elke2e
from elke2e import On, ServerEntry

HIDDEN_WORD = "Quill Ferd"
PATCH = bytes((i * 31 + i // 251) & 0xFF for i in range(50000))


class Download(elke2e.PatcherTestCase):
    def patch_server(self, servers, name, *options):
        """A patch server whose only patch brings version 100 to 101 with the file `name`."""
        return servers.serving_one_patch(name, PATCH, *options)

    def installation_announcing(self, servers, patch_server):
        master = servers.master("--port", "{udp_port}", "--announce", "101", "--patch-server", patch_server.address)
        return self.installation(version=100, servers=[ServerEntry("Alpha", master.address)])

    def test_a_server_that_closes_in_the_middle_of_the_file_ends_with_message_85_and_233(self):
        servers = self.servers()
        patch = self.patch_server(servers, "100to101.rtp", "--close-after", "20000", "--chunk", "2000")
        inst = self.installation_announcing(servers, patch)
        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])
        self.assertExitCode(result, 233)
        box, = [w for w in result.windows_titled("Error Message") if w.pid == result.pid]
        self.assertEqual(inst.message(85), box.text.rstrip("\r\n"))
        self.assertTrue(result.has_trace("Error 2\r\n"), result.story())
        # What arrived stays for the next start to resume; it is never taken for the whole patch.
        self.assertEqual(20000, result.files["100to101.rtp"].size)
        self.assertEqual(100, result.registry["Version"])

    def test_a_full_server_names_another_and_the_file_comes_from_there(self):
        servers = self.servers()
        second = self.patch_server(servers, "101.Txt")
        first = self.patch_server(servers, "101.Txt", "--refuse-before-go-ahead", "2",
                                  "--alternative", second.address)
        inst = self.installation_announcing(servers, first)
        result = self.run_patcher(inst, HIDDEN_WORD)
        self.assertExitCode(result, 1)
        self.assertTrue(result.has_trace("Server Full!\r\n"), result.story())
        self.assertTrue(result.has_trace("Trying to find another Server\r\n"))
        self.assertEqual(PATCH, inst.read("101.Txt"))
        self.assertEqual(101, result.registry["Version"])
        self.assertIn("refused with reason 2", first.output())
        second.wait_for_output("complete")


if __name__ == "__main__":
    elke2e.main()
