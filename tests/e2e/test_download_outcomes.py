"""How a download ends when it brings no file: a server that is not up to date names another that
has the patch, and the run is patched from there; a patch file that cannot be opened is named
with its folder and ends the run with 234."""

import os

import elke2e
from elke2e import On, ServerEntry
from elke2e.hostile import HostilePatchServer

HIDDEN_WORD = "Quill Ferd"
PATCH = bytes((i * 37 + i // 199) & 0xFF for i in range(30000))


class DownloadOutcomes(elke2e.PatcherTestCase):
    def patch_server(self, servers, name, *options):
        """A patch server whose only patch brings version 100 to 101 with the file `name`."""
        return servers.serving_one_patch(name, PATCH, *options)

    def installation_announcing(self, servers, patch_server, files=None):
        master = servers.master("--port", "{udp_port}", "--announce", "101", "--patch-server", patch_server.address)
        return self.installation(files=files, version=100, servers=[ServerEntry("Alpha", master.address)])

    def test_a_server_that_is_not_up_to_date_hands_over_to_the_one_it_names(self):
        servers = self.servers()
        second = self.patch_server(servers, "101.Txt")
        first = self.patch_server(servers, "101.Txt", "--out-of-date", "--alternative", second.address)
        inst = self.installation_announcing(servers, first)
        result = self.run_patcher(inst, HIDDEN_WORD)
        self.assertExitCode(result, 1)
        self.assertTrue(result.has_trace("Server is not up to date!\r\n"), result.story())
        self.assertTrue(result.has_trace("Trying to find another Server\r\n"))
        self.assertEqual(PATCH, inst.read("101.Txt"))
        self.assertEqual(101, result.registry["Version"])
        self.assertIn("complete", second.output())

    def test_a_patch_file_that_cannot_be_written_is_named_and_ends_with_234(self):
        servers = self.servers()
        patch = self.patch_server(servers, "100to101.rtp")
        # A download of this patcher's that a first run began, where a folder of that name now
        # stands: it cannot be opened as a file.
        inst = self.installation_announcing(servers, patch, files={
            "Patch.Own": f"101 {len(PATCH)} 100to101.rtp\r\n"})
        os.mkdir(os.path.join(inst.path, "100to101.rtp"))
        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])
        self.assertExitCode(result, 234)
        box, = [w for w in result.windows_titled("Error Message") if w.pid == result.pid]
        where = inst.windows_path + "\\100to101.rtp"
        self.assertEqual(inst.message(196) % where, box.text.rstrip("\r\n"), result.story())
        self.assertTrue(os.path.isdir(os.path.join(inst.path, "100to101.rtp")))
        self.assertEqual(100, result.registry["Version"])

    # The record a broken-off download leaves is what lets the next start resume it.
    def test_a_download_broken_off_is_resumed_at_the_next_start(self):
        servers = self.servers()
        breaking = self.patch_server(servers, "100to101.rtp", "--close-after", "12000", "--chunk", "2000")
        inst = self.installation_announcing(servers, breaking)
        first = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")])
        self.assertExitCode(first, 233)
        self.assertEqual(PATCH[:12000], inst.read("100to101.rtp"))
        self.assertIn(f"101 {len(PATCH)} 100to101.rtp", inst.read("Patch.Own").decode())
        breaking.stop()
        whole = self.patch_server(servers, "100to101.rtp")
        master = servers.master("--port", "{udp_port}", "--announce", "101", "--patch-server", whole.address)
        inst.write("ServerList.Txt", ServerEntry("Alpha", master.address).text())
        # The test's patch is no container, so the library refuses it and the loop asks again: the
        # run is stopped once the resumed download is complete.
        with self.start_patcher(inst, HIDDEN_WORD) as run:
            whole.wait_for_output(r"offset 12000, sent 18000, complete")
            run.stop()

    # The limit is a minute, and the shipped program has no way to shorten it: this waits it out.
    def test_a_transfer_that_stalls_ends_after_a_minute_like_a_lost_connection(self):
        stalling = HostilePatchServer("100to101.rtp", size=len(PATCH), data=PATCH[:7000])
        self.addCleanup(stalling.stop)
        master = self.servers().master("--port", "{udp_port}", "--announce", "101", "--patch-server", stalling.address)
        inst = self.installation(version=100, servers=[ServerEntry("Alpha", master.address)])
        result = self.run_patcher(inst, HIDDEN_WORD, [On("Error Message").press("OK")], timeout=150)
        self.assertExitCode(result, 233)
        self.assertTrue(result.has_trace("No data from the patch server\r\n"), result.story())
        stalled, = result.traces_containing("No data from the patch server")
        last_data = [t for t in result.traces if t.text.startswith("Value ")][-1]
        self.assertGreaterEqual(stalled.tick - last_data.tick, 59000)
        box, = [w for w in result.windows_titled("Error Message") if w.pid == result.pid]
        self.assertEqual(inst.message(85), box.text.rstrip("\r\n"))
        self.assertEqual(PATCH[:7000], inst.read("100to101.rtp"))
        self.assertEqual(100, result.registry["Version"])


if __name__ == "__main__":
    elke2e.main()
