// The engine on the real Win32 file system, with faults injected between it and the system,
// and a process killed in the middle of a patch.
#include "FaultyFileSystem.h"
#include "WinFixture.h"
#include "patchlib/PatchLibrary.h"
#include "patchlib/core/PatchEngine.h"
#include "patchlib/win32/CngCrypto.h"
#include "patchlib/win32/Win32FileSystem.h"

#include <functional>

namespace {

using patchlib::IoStatus;
using patchtest::Installed;

class PatchFaults : public patchtest::WinInstallation {
protected:
    // Runs 1to2.elp with a fault at each changing operation in turn until a run gets through.
    void AtEveryStep(const std::function<IoStatus(const std::string& what)>& fault,
                     const std::function<void(int n, PatchResult)>& check) {
        for (int n = 1;; ++n) {
            Reset(1);
            Download("1to2.elp");
            patchlib::Win32FileSystem real;
            bool struck = false;
            patchtest::FaultyFileSystem faulty(real, [&](int number, const std::string& what, size_t) {
                if (number != n) return IoStatus::Ok;
                struck = true;
                return fault(what);
            });
            patchlib::CngCrypto crypto;
            PatchResult result = patchlib::PatchEngine(faulty, crypto).Apply("1to2.elp");
            if (!struck) {
                ASSERT_EQ(result, kPatchApplied);
                ASSERT_GT(n, 10);
                return;
            }
            check(n, result);
        }
    }

    // Exit code of the kill helper run on 1to2.elp with a kill at step n.
    DWORD RunKilled(int n) {
        std::string command = "\"" + patchtest::WinePath(ELK_KILL_HELPER).string() + "\" 1to2.elp " + std::to_string(n);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(
            CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
        WaitForSingleObject(process.hProcess, 120000);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }

    int CallDll(const char* name) {
        HMODULE module = LoadLibraryA(patchtest::WinePath(ELK_PATCHW32_DLL).string().c_str());
        auto apply = reinterpret_cast<PatchApplyFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(kPatchEntryOrdinal))));
        int result = apply ? apply(name, 0, kPatchContract) : -1;
        FreeLibrary(module);
        return result;
    }
};

TEST_F(PatchFaults, DiskFillingUpLeavesTheInstallationAsItWas) {
    AtEveryStep(
        [](const std::string& what) {
            return what.rfind("write", 0) == 0 || what.rfind("create", 0) == 0 ? IoStatus::DiskFull : IoStatus::Ok;
        },
        [&](int n, PatchResult result) {
            if (result == kPatchApplied) return;  // the operation struck was no write
            EXPECT_EQ(result, kPatchDiskFull) << n;
            EXPECT_TRUE(InstallTree() == Installed(1)) << "disk full at step " << n;
        });
}

TEST_F(PatchFaults, AnyFailingStepLeavesTheInstallationAsItWas) {
    AtEveryStep([](const std::string&) { return IoStatus::Failed; },
                [&](int n, PatchResult result) {
                    if (result != kPatchApplied) {
                        EXPECT_TRUE(InstallTree() == Installed(1)) << "failure at step " << n;
                        return;
                    }
                    // Past the commit only the tidying up can fail: a backup or the journal stays behind.
                    patchtest::Tree tree = InstallTree();
                    for (auto it = tree.begin(); it != tree.end();)
                        it = it->first.find(".elkold") != std::string::npos || it->first == "Patch.Jnl" ? tree.erase(it)
                                                                                                        : std::next(it);
                    EXPECT_TRUE(tree == Installed(2)) << "failure at step " << n;
                });
}

// Killed before each step in turn; the next call of the library (here for a patch that is not
// there) repairs the installation: back to version 1 until the commit, version 2 after it.
TEST_F(PatchFaults, ProcessKilledMidApplyIsRepairedByTheNextCall) {
    int killedBeforeCommit = 0, killedAfterCommit = 0;
    for (int n = 1;; ++n) {
        Reset(1);
        Download("1to2.elp");
        DWORD code = RunKilled(n);
        if (code == 0) break;
        ASSERT_EQ(code, 99u) << n;
        EXPECT_EQ(CallDll("absent.elp"), kPatchUnreadable) << n;
        const bool forward = InstallTree() == Installed(2);
        EXPECT_TRUE(forward || InstallTree() == Installed(1)) << "killed at step " << n;
        // Once it has gone forward, it never goes back for a later kill.
        if (forward) {
            ++killedAfterCommit;
        } else {
            EXPECT_EQ(killedAfterCommit, 0) << n;
            ++killedBeforeCommit;
        }
        EXPECT_EQ(CallDll("1to2.elp"), kPatchApplied) << n;
        EXPECT_TRUE(InstallTree() == Installed(2)) << n;
    }
    EXPECT_GT(killedBeforeCommit, 10);
    EXPECT_GT(killedAfterCommit, 0);
}

}  // namespace
