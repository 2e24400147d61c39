"""End-to-end harness: the real elkpatch.exe under Wine, driven and watched by elkspy.

See tests/e2e/README.md for how a scenario is written.
"""

from .environment import patcher_path, spy_fixture_path, windows_path
from .installation import FileInfo, Installation, ServerEntry, security_list
from .language import Language
from .registry import REG_BINARY, REG_DWORD, REG_SZ, Registry, RegistryValues, RegValue, registry
from .run import PatcherRun, RunResult, run_patcher, start_patcher
from .script import On
from .servers import LISTENING, ReferenceServers, free_port, tool_path
from .testcase import PatcherTestCase, main
from .traces import Trace
from .windows import Control, Window
