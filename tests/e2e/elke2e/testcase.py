"""The base of every scenario test, and the entry point of a scenario file."""

import sys
import unittest

from . import environment
from .installation import Installation
from .registry import registry
from .run import run_patcher, start_patcher
from .servers import ReferenceServers

# CTest counts a file whose every test was skipped (nothing built yet to test) as skipped.
SKIP_EXIT_CODE = 77


class PatcherTestCase(unittest.TestCase):
    """Each test starts without the settings key (a first start) unless it sets values itself,
    and gets its installation folders and servers cleaned up."""

    needs_patcher = True

    def setUp(self):
        if self.needs_patcher:
            environment.require_patcher()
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
    program = unittest.main(exit=False, verbosity=2)
    outcome = program.result
    if not outcome.wasSuccessful():
        sys.exit(1)
    if outcome.testsRun and len(outcome.skipped) == outcome.testsRun:
        sys.exit(SKIP_EXIT_CODE)
    sys.exit(0)
