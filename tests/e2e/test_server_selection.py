"""The player picks the game server in the server selection dialog: the list, the chosen server's
description and web link, the proxy setting it shows, and what is stored afterwards. The servers'
master services do not answer and "Steward's Word" is set, so each run ends after message 51."""

import elke2e
from elke2e import On, ServerEntry, registry

SILENT = "127.0.0.1:1"
SERVERS = [
    ServerEntry("Alpha", SILENT, "proxy-a.example:8080", "About Alpha: the oldest realm.", "Alpha forum",
                "http://alpha.example/"),
    ServerEntry("Beta", SILENT, "proxy-b.example", "About Beta: new players welcome.", "Beta forum",
                "http://beta.example/"),
    ServerEntry("Gamma", SILENT, "", "About Gamma: veterans only.", "Gamma news", "http://gamma.example/news"),
]
GIVE_UP = On("Error Message").press("OK")


class ServerSelection(elke2e.PatcherTestCase):
    def setUp(self):
        super().setUp()
        self.inst = self.installation(servers=SERVERS)
        registry.set("Steward's Word", 1)

    def test_choice_from_the_list_opens_its_link_and_is_stored(self):
        registry.set("ELKServerIP", "Alpha")
        registry.set("Proxy", 1)

        result = self.run_patcher(self.inst, "", [
            On("Eldmark", text="About Alpha").select(1009, "Beta"),
            On("Eldmark", text="About Beta").press("Beta forum").press("Connect"),
            GIVE_UP,
        ])

        self.assertExitCode(result, 234)
        self.assertEqual([], result.failed_actions())
        opening = result.windows(title="Eldmark", text="About Alpha")[0]
        self.assertEqual(["Alpha", "Beta", "Gamma"], sorted(opening.control(1009).items))
        self.assertEqual("Alpha", opening.control(1009).text)
        self.assertEqual(self.inst.message(78), opening.control(1010).text)
        self.assertEqual(self.inst.message(81), opening.control(1011).text)
        self.assertEqual("Alpha forum", opening.control(1008).text)
        proxy = opening.control(1013)
        self.assertTrue(proxy.checked)
        self.assertFalse(proxy.enabled)
        # A choice from the list updates twice: first with the text the box still held.
        self.assertTrue(result.has_trace("Msg ID 1 - 1\r\n"), result.story())
        self.assertEqual(["http://beta.example/"], result.documents_opened())
        self.assertEqual("Beta", result.registry["ELKServerIP"])
        self.assertEqual(SILENT, result.registry["ELKServerIP2"])
        self.assertEqual(1, result.registry["Proxy"])

    def test_locked_server_box_keeps_the_preselected_server(self):
        registry.set("ELKServerIP", "Gamma")
        registry.set("Proxy Value", 1)

        result = self.run_patcher(self.inst, "", [
            On("Eldmark", text="About Gamma").select(1009, "Alpha").press("Connect"),
            GIVE_UP,
        ])

        self.assertExitCode(result, 234)
        failed, = result.failed_actions()
        self.assertEqual("control disabled", failed["error"])
        opening = result.windows(title="Eldmark", text="About Gamma")[0]
        self.assertFalse(opening.control(1009).enabled)
        self.assertFalse(opening.control(1013).checked)
        self.assertEqual("Gamma", result.registry["ELKServerIP"])
        self.assertEqual(0, result.registry["Proxy"])


if __name__ == "__main__":
    elke2e.main()
