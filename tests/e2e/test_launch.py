"""The launch sequence as the player meets it: refusals, the installation check of Security.Chk,
the settings created at the first start, and the installed version recorded at every start."""

import elke2e
from elke2e import On, ServerEntry, registry

HIDDEN_WORD = "Quill Ferd"
CREATING = "**** CREATING REGISTRY ****\r\n"

FIRST_START_DEFAULTS = {"AccountName": "Guest", "AccountPassword": "", "Music": 1, "SoundFX": 1,
                        "GamaCorrection": 1, "SavePassword": 0, "Proxy": 0, "Dither": 0, "OnlyBox": 0}
FIRST_START_DEFAULTS.update({f"Macro{m}:{k}{half}": 0
                             for m in range(1, 13) for k in range(1, 13) for half in "ab"})

# The player leaves as soon as the launch is over: at the server selection dialog, or at the
# search dialog when the hidden word skips the selection.
LEAVE = [On("Eldmark").press("Cancel"), On("Eldmark Auto Patch").press("Cancel")]

# Message 187 with all four of its arguments in view.
FOUR_ARGUMENT_LANGUAGE = "".join(f"Text {n}\r\n" for n in range(1, 187)) + "%s: %s has %u bytes, the list says %s\r\n"


class Launch(elke2e.PatcherTestCase):
    def launch(self, inst, args=HIDDEN_WORD, script=(), **options):
        result = self.run_patcher(inst, args, list(script) + LEAVE, **options)
        self.assertFalse(result.timed_out or result.killed, result.story())
        return result

    def own_windows(self, result, title=None):
        return [w for w in result.windows(title) if w.pid == result.pid]

    def test_first_start_creates_the_key_with_every_default_and_the_path(self):
        inst = self.installation(version=7, servers=[ServerEntry("Alpha", "127.0.0.1:1")])
        result = self.launch(inst)
        self.assertEqual(1, result.trace_texts().count(CREATING))
        for name, value in FIRST_START_DEFAULTS.items():
            self.assertEqual(value, result.registry.get(name), name)
        self.assertEqual(inst.windows_path, result.registry["Path"])
        self.assertFalse(result.registry["Path"].endswith("\\"))
        self.assertEqual(7, result.registry["Version"])

    def test_later_start_rewrites_only_the_version(self):
        inst = self.installation(version=9)
        registry.set("Macro1:1a", 5).set("Path", "C:\\Elsewhere").set("Version", 3).set("Music", 0)
        result = self.launch(inst)
        self.assertNotIn(CREATING, result.trace_texts())
        self.assertEqual(9, result.registry["Version"])
        self.assertEqual(5, result.registry["Macro1:1a"])
        self.assertEqual("C:\\Elsewhere", result.registry["Path"])
        self.assertEqual(0, result.registry["Music"])
        self.assertNotIn("AccountName", result.registry)

    def test_missing_version_file_leaves_the_version_alone(self):
        inst = self.installation(version=None)
        registry.set("Version", 42)
        result = self.launch(inst)
        self.assertEqual(42, result.registry["Version"])
        self.assertTrue(result.has_trace("Version.Txt cannot be read: Version left as it was\r\n"))

    def test_missing_installation_list_warns_and_ends_with_0(self):
        inst = self.installation(security=None)
        result = self.run_patcher(inst, HIDDEN_WORD, [On("Warning").press("OK")])
        self.assertExitCode(result, 0)
        warning, = self.own_windows(result, "Warning")
        self.assertEqual(inst.message(187) % "Security.Chk", warning.text)
        main = [s for s in result.window_states if s.class_name == "DarovIVClass" and s.pid == result.pid]
        self.assertEqual(main[0].hwnd, warning.owner)
        self.assertFalse(result.registry.exists)

    def test_size_one_byte_larger_warns_once_with_four_arguments_and_goes_on(self):
        inst = self.installation(
            files={"Game.EXE": b"x" * 11, "Data/Map.dat": b"m" * 10},
            security=[("Game.EXE", 10), ("Data\\Map.dat", "10 bytes, see the manual")],
            language=FOUR_ARGUMENT_LANGUAGE)
        result = self.launch(inst, script=[On("Warning").press("OK")])
        warning, = self.own_windows(result, "Warning")
        self.assertEqual("Game.EXE: Game.EXE has 11 bytes, the list says 10", warning.text.rstrip("\r\n"))
        self.assertEqual(1, result.trace_texts().count(CREATING))
        self.assertEqual(1, result.registry["Version"])

    def test_list_of_only_end_checks_nothing(self):
        inst = self.installation(security=())
        self.assertEqual(b"END\r\n", inst.read("Security.Chk"))
        result = self.launch(inst)
        self.assertEqual([], self.own_windows(result, "Warning"))
        self.assertEqual(1, result.trace_texts().count(CREATING))

    def test_name_line_with_a_bare_line_feed_loses_its_last_character(self):
        # Read as "Game.EXE" (11 bytes, as listed): no warning. Taken whole, "Game.EXEx" is missing.
        inst = self.installation(files={"Game.EXE": b"x" * 11, "Security.Chk": b"Game.EXEx\n11\r\nEND\r\n"})
        result = self.launch(inst)
        self.assertEqual([], self.own_windows(result, "Warning"))

    def test_listed_file_that_cannot_be_opened_is_named_and_the_check_goes_on(self):
        inst = self.installation(files={"Game.EXE": b"x" * 3}, security=[("Missing.dat", 5), ("Game.EXE", 4)])
        result = self.launch(inst, script=[On("Warning").press("OK").always()])
        self.assertEqual([inst.message(187) % "Missing.dat", inst.message(187) % "Game.EXE"],
                         [w.text for w in self.own_windows(result, "Warning")])
        self.assertEqual(1, result.trace_texts().count(CREATING))

    def test_text_asking_for_more_than_it_is_given_shows_the_rest_as_written(self):
        inst = self.installation(security=None, language=FOUR_ARGUMENT_LANGUAGE)
        result = self.run_patcher(inst, HIDDEN_WORD, [On("Warning").press("OK")])
        self.assertExitCode(result, 0)
        warning, = self.own_windows(result, "Warning")
        self.assertEqual("Security.Chk: %s has %u bytes, the list says %s", warning.text)

    def test_list_without_end_checks_what_it_holds(self):
        inst = self.installation(files={"Game.EXE": b"x" * 11, "Security.Chk": b"Game.EXE\r\n10\r\n"})
        result = self.launch(inst, script=[On("Warning").press("OK")])
        self.assertEqual(1, len(self.own_windows(result, "Warning")))
        self.assertTrue(result.has_trace("Security.Chk ends without END\r\n"))
        self.assertEqual(1, result.trace_texts().count(CREATING))

    def test_only_the_exact_hidden_word_skips_the_server_selection(self):
        shown = {}
        for args in ["Quill Ferd ", "quill ferd", "", HIDDEN_WORD]:
            inst = self.installation(servers=[ServerEntry("Alpha", "127.0.0.1:1")])
            result = self.launch(inst, args)
            shown[args] = bool(self.own_windows(result, "Eldmark"))
        self.assertEqual({"Quill Ferd ": True, "quill ferd": True, "": True, HIDDEN_WORD: False}, shown)

    def test_running_patcher_or_game_refuses_the_start_silently(self):
        for held in ["DarovIVClass", "AppClass"]:
            with self.subTest(held=held):
                inst = self.installation(security=None)
                result = self.run_patcher(inst, HIDDEN_WORD, hold_windows=[held])
                self.assertExitCode(result, 0)
                self.assertEqual([], self.own_windows(result))
                self.assertEqual([], result.trace_texts())
                self.assertFalse(result.registry.exists)


if __name__ == "__main__":
    elke2e.main()
