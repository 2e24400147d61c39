"""The harness itself, against spyfixture.exe: a message box, a wait dialog on a second thread and
a choice dialog with a server box, whose traces tell what the player did."""

import socket
import sys

import elke2e
from elke2e import On, REG_BINARY, RegValue, registry


class HarnessTest(elke2e.PatcherTestCase):
    needs_patcher = False

    def setUp(self):
        super().setUp()
        self.fixture = elke2e.spy_fixture_path()
        self.inst = self.installation()

    def run_fixture(self, args="", script=(), **options):
        return self.run_patcher(self.inst, args, script, program=self.fixture, **options)

    def test_message_box_and_a_choice_from_the_list(self):
        result = self.run_fixture(script=[
            On("Warning").press("OK"),
            On("Eldmark", text="About Alpha").select(1009, "Beta"),
            On("Eldmark", text="About Beta").press("Connect"),
        ])
        self.assertExitCode(result, 7)
        self.assertEqual([], result.failed_actions())
        warning, = result.windows_titled("Warning")
        self.assertEqual("Fixture says hello", warning.text)
        self.assertEqual(warning.owner, result.windows(class_name="FixtureMainClass")[0].hwnd)
        choice, = result.windows_titled("Eldmark")
        self.assertEqual(["Alpha", "Beta", "Gamma"], choice.control(1009).items)
        self.assertEqual(1, len(result.windows_titled("Eldmark Auto Patch")))
        texts = result.trace_texts()
        self.assertEqual(["box 0\r\n", "box 1\r\n", "box 0\r\n", "chosen [Beta] proxy 0\r\n"],
                         [t for t in texts if t.startswith(("box", "chosen"))])
        self.assertLess(texts.index("warning closed\r\n"), texts.index("chosen [Beta] proxy 0\r\n"))

    def test_typing_a_name_and_ticking_a_box(self):
        result = self.run_fixture(script=[
            On("Warning").press("OK"),
            On("Eldmark", text="About Alpha").type(1009, "Gamma"),
            On("Eldmark", text="About Gamma").press("I'm behind a Proxy").press("Locked").key("enter"),
        ])
        self.assertExitCode(result, 7)
        self.assertTrue(result.has_trace("chosen [Gamma] proxy 1\r\n"))
        # Each typed character is a change of the edit field (CBN_EDITCHANGE, 5).
        self.assertEqual(5, result.trace_texts().count("box 5\r\n"))
        failed, = result.failed_actions()
        self.assertEqual("control disabled", failed["error"])

    def test_escape_or_cancel_ends_the_program(self):
        cases = [
            ("Escape in the choice", On("Eldmark").key("escape"), "choice cancelled\r\n"),
            ("Cancel in the choice", On("Eldmark").press("Cancel"), "choice cancelled\r\n"),
            ("Cancel in the wait dialog", On("Eldmark Auto Patch").press(2), "wait cancelled\r\n"),
            ("IDCANCEL sent to the wait dialog", On("Eldmark Auto Patch").command(2), "wait cancelled\r\n"),
        ]
        for name, rule, trace in cases:
            with self.subTest(name):
                result = self.run_fixture(script=[On("Warning").press("OK"), rule])
                self.assertExitCode(result, 234)
                self.assertTrue(result.has_trace(trace), result.story())

    def test_close_box_only_where_there_is_one(self):
        result = self.run_fixture(script=[On("Warning").press("OK"), On("Eldmark").close().key("escape")])
        self.assertExitCode(result, 234)
        failed, = result.failed_actions()
        self.assertEqual("window has no close box", failed["error"])

    def test_command_line_reaches_the_program_as_written(self):
        for args in ["Quill Ferd", "Quill Ferd ", "", '"quoted" \\back\\ ']:
            with self.subTest(args=args):
                # The game's window makes the fixture stop right after its first traces.
                result = self.run_fixture(args, hold_windows=["AppClass"])
                self.assertExitCode(result, 0)
                self.assertEqual(["fixture cmdline [%s]\r\n" % args, 'tab\tquote"back\\slash\r\n', "game runs\r\n"],
                                 result.trace_texts())

    def test_registry_is_prepared_before_and_read_after(self):
        registry.set("Alpha", 5).set("Beta", "x é").set("Raw", RegValue(REG_BINARY, b"\x01\x02")).set("All", -1)
        result = self.run_fixture("registry", [On("Warning").press("OK"), On("Eldmark").key("escape")])
        self.assertExitCode(result, 234)
        expected = {"Alpha": 5, "Beta": "x é", "Raw": RegValue(REG_BINARY, b"\x01\x02"), "All": 0xFFFFFFFF,
                    "FixtureRan": 1}
        self.assertEqual(expected, dict(result.registry))
        self.assertEqual(expected, dict(registry.values()))
        self.assertEqual({"Alpha": 5, "Raw": RegValue(REG_BINARY, b"\x01\x02"), "All": 0xFFFFFFFF, "FixtureRan": 1},
                         dict(registry.delete("Beta").values()))
        self.assertFalse(registry.clear().values().exists)

    def test_processes_the_program_starts_are_watched_and_ended(self):
        result = self.run_fixture("spawn", [On("Warning").press("OK"), On("Eldmark").press("Connect"),
                                            On("Child").press("OK")], linger=60)
        self.assertExitCode(result, 7)
        child, = result.windows_titled("Child")
        self.assertNotEqual(result.pid, child.pid)
        self.assertEqual("Child text", child.text)
        self.assertIn("child done\r\n", [t.text for t in result.all_traces if t.pid == child.pid])
        self.assertNotIn("child done\r\n", result.trace_texts())

        left = self.run_fixture("spawn", [On("Warning").press("OK"), On("Eldmark").press("Connect")], linger=0)
        self.assertExitCode(left, 7)
        self.assertIn("terminated", [e["event"] for e in left.events])
        self.assertNotIn("child done\r\n", [t.text for t in left.all_traces])

    def test_documents_the_program_opens_are_recorded(self):
        self.inst.write("Release.Txt", "Notes\r\n")
        for words, opened in [("release", self.inst.windows_path + "\\Release.Txt"),
                              ("link", "http://example.invalid/news")]:
            with self.subTest(words):
                result = self.run_fixture(words, [On("Warning").press("OK"), On("Eldmark").press("Connect")])
                self.assertExitCode(result, 7)
                self.assertEqual([opened], result.documents_opened())
                self.assertNotIn("terminated", [e["event"] for e in result.events])

    def test_a_run_that_overstays_is_ended(self):
        result = self.run_fixture("hang", timeout=3)
        self.assertTrue(result.timed_out)
        self.assertTrue(result.killed)
        self.assertIsNone(result.exit_code)

    def test_acting_from_the_test_while_the_program_runs(self):
        with self.start_patcher(self.inst, program=self.fixture) as run:
            run.act(run.wait_for_window("Warning"), On("Warning").press("OK"))
            choice = run.wait_for_window("Eldmark", text="About Alpha")
            run.wait_for_trace("box 0\r\n", exact=True)
            run.act(choice, On("Eldmark").type(1009, "Beta"))
            run.wait_for_window("Eldmark", text="About Beta")
            run.add(On("Eldmark").press("Cancel"))
        self.assertExitCode(run.result, 234)
        self.assertTrue(run.result.has_trace("choice cancelled\r\n"))


class ReferenceServersTest(elke2e.PatcherTestCase):
    needs_patcher = False

    # Stands for a reference server: listens on the port of its argument (0: one of its own choice).
    SERVER = ("import socket, sys\n"
              "s = socket.socket(); s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen()\n"
              "print('listening on port %d' % s.getsockname()[1], flush=True)\n"
              "while True: s.accept()[0].close()\n")

    def test_servers_get_ports_and_are_stopped(self):
        servers = self.servers()
        given = servers.start(sys.executable, "-c", self.SERVER, "{tcp_port}", ready="tcp")
        chosen = servers.start(sys.executable, "-c", self.SERVER, "0", port_from=elke2e.LISTENING)
        self.assertNotEqual(given.port, chosen.port)
        for server in (given, chosen):
            socket.create_connection(("127.0.0.1", server.port), timeout=10).close()
            self.assertEqual(f"127.0.0.1:{server.port}", server.address)
        servers.stop_all()
        self.assertFalse(given.alive() or chosen.alive())


if __name__ == "__main__":
    elke2e.main()
