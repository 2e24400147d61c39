"""The base of every scenario test, and the entry point of a scenario file."""

import sys
import unittest

from .installation import Installation
from .registry import registry
from .run import run_patcher, start_patcher
from .servers import ReferenceServers


class PatcherTestCase(unittest.TestCase):
    """Each test starts without the settings key (a first start) unless it sets values itself,
    and gets its installation folders and servers cleaned up."""

    needs_patcher = True

    def setUp(self):
        registry.reset().clear()

    def installation(self, files=None, **options):
        inst = Installation(files, patcher=self.needs_patcher, **options)
        self.addCleanup(inst.cleanup)
        return inst

    def servers(self):
        servers = ReferenceServers()
        self.addCleanup(servers.cleanup)
        return servers

    def run_patcher(self, inst, args="", script=(), **options):
        return run_patcher(inst, args, script, **options)

    def start_patcher(self, inst, args="", script=(), **options):
        run = start_patcher(inst, args, script, **options)
        self.addCleanup(lambda: run.result or run.stop())
        return run

    def assertExitCode(self, result, code):
        if result.exit_code != code:
            self.fail(f"exit code {result.exit_code} (killed: {result.killed}), expected {code}\n{result.story()}")


def main():
    # A scenario passes or fails: a skipped one would let the file pass without showing anything.
    outcome = unittest.main(exit=False, verbosity=2).result
    if outcome.skipped:
        print(f"{len(outcome.skipped)} skipped, which counts as a failure", file=sys.stderr)
    sys.exit(0 if outcome.wasSuccessful() and not outcome.skipped else 1)
