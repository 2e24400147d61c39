/*
 * Runs the patch engine against a scratch installation and compares the whole tree of files with
 * the expected version after each scenario. The plain tests step up and down, repeat a patch or
 * offer one that must be refused. The fault tests put a FaultyFileSystem between the engine and
 * the real one; its hook sees the number and name of a changing operation and can fail it or throw
 * Crash. Because runs repeat the same numbered operations, a loop over the number strikes one
 * after another until a run ends unstruck.
 */
#include "EngineFixture.h"
#include "FaultyFileSystem.h"
#include "patchlib/core/ContainerWriter.h"
#include "patchlib/core/Content.h"
#include "patchlib/core/Journal.h"
#include "support/CaseName.h"

#include <functional>

namespace {

using patchlib::IoStatus;
using patchtest::ReadTree;
using patchtest::Tree;

class PatchEngineTest : public patchtest::EngineFixture {};

TEST_F(PatchEngineTest, StepsUpAndBackDownByteForByte) {
    // pairs[n] holds the patches between versions n and n + 1, so the way up uses pairs[1] and
    // pairs[2], and the way down from 3 uses pairs[2] first. Nothing is downloaded for the way
    // down: the step up has left the reverse patch in the installation.
    for (int from = 1; from < 3; ++from) {
        Download(from);
        ASSERT_EQ(Apply(pairs[from].forwardName), kPatchApplied);
        EXPECT_TRUE(InstallTree() == Installed(from + 1)) << "after " << pairs[from].forwardName;
    }
    for (int from = 3; from > 1; --from) {
        ASSERT_EQ(Apply(pairs[from - 1].reverseName), kPatchApplied);
        EXPECT_TRUE(InstallTree() == Installed(from - 1)) << "after " << pairs[from - 1].reverseName;
    }
}

// A step that brings a new operator key: the old key signs the way up, the new one the way back.
TEST_F(PatchEngineTest, KeyRotationStepsUpAndBack) {
    patchlib::SigningKey next;
    ASSERT_TRUE(next.Generate());
    Tree rotated = versions[2];
    rotated[kOperatorKeyFile] = patchlib::FormatOperatorKey(next.Public());
    patchtest::WriteTree(work.Path() / "rotated", rotated);
    patchmaker::MakeOptions options = patchtest::NewestFormats(work.Path());
    // The reverse patch is checked when the rotated key file is already in place, so it has to be
    // signed with the new key. Signed with the old one, it would fail its signature check.
    options.reverseKey = &next;
    patchmaker::PatchPair pair =
        patchmaker::MakePatchPair(Folder(1).string(), (work.Path() / "rotated").string(), 1, 2, key, options);
    patchtest::WriteFile(install / pair.forwardName, Str(pair.forward));
    ASSERT_EQ(Apply(pair.forwardName), kPatchApplied);
    EXPECT_EQ(patchtest::ReadFile(install / kOperatorKeyFile), rotated[kOperatorKeyFile]);
    ASSERT_EQ(Apply(pair.reverseName), kPatchApplied);
    // This compares the raw tree. The forward patch is still there because the test put it there,
    // while the reverse patch must have gone by itself for the tree to equal version 1.
    Tree back = ReadTree(install);
    back.erase(pair.forwardName);
    EXPECT_TRUE(back == versions[1]);
}

TEST_F(PatchEngineTest, AppliedPatchCountsAsAppliedAgain) {
    Download(1);
    ASSERT_EQ(Apply(pairs[1].forwardName), kPatchApplied);
    // The files no longer match the patch's before state at this point, yet the second call must
    // report success and not kPatchWrongInstallation, and must change nothing.
    Tree after = ReadTree(install);
    EXPECT_EQ(Apply(pairs[1].forwardName), kPatchApplied);
    EXPECT_TRUE(ReadTree(install) == after);
}

TEST_F(PatchEngineTest, ClearsLeftoversOfAnEarlierPatch) {
    Download(1);
    // The name carries the engine's backup suffix, .elkold. Left in place, it would be an extra
    // file and the comparison with version 2 would fail.
    patchtest::WriteFile(install / "Game.EXE.elkold", "a backup that could not be removed while it ran");
    ASSERT_EQ(Apply(pairs[1].forwardName), kPatchApplied);
    EXPECT_TRUE(InstallTree() == Installed(2));
}

// A container the patch maker would never write, signed with the operator's key.
patchlib::Bytes Crafted(const patchlib::SigningKey& key, const std::string& path) {
    // Digest, size and signature are all right for the four bytes of content, so a refusal can
    // come only from the path.
    patchlib::ContainerWriter writer(1, 2);
    patchlib::FileEntry entry;
    entry.op = patchlib::FileOp::Add;
    entry.path = path;
    entry.after = patchlib::Sha256Of("evil", 4);
    entry.afterSize = 4;
    writer.Add(entry, patchlib::EncodeContent(reinterpret_cast<const uint8_t*>("evil"), 4));
    patchlib::Bytes container = writer.Finish();
    patchmaker::SignContainer(container, key);
    return container;
}

// One way to spoil a valid patch or its installation, with the result the engine must give for it.
struct Refusal {
    const char* name;
    std::function<void(PatchEngineTest&, std::string& patch)> arrange;  // may edit the patch bytes and the installation
    PatchResult expected;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// Flipped bytes keep the length and are found by the signature, while a cut or extended container
// no longer has the size its header states and counts as damaged. The crafted paths carry a valid
// signature, which must not be enough to get them written.
const Refusal kRefusals[] = {
    {"ChangedBeforeFile",
     [](PatchEngineTest& t, std::string&) { patchtest::WriteFile(t.install / "Language.Txt", "changed"); },
     kPatchWrongInstallation},
    {"MissingBeforeFile",
     [](PatchEngineTest& t, std::string&) { std::filesystem::remove(t.install / "Data/World.dat"); },
     kPatchWrongInstallation},
    {"AddedFileAlreadyThere",
     [](PatchEngineTest& t, std::string&) { patchtest::WriteFile(t.install / "Data/Maps/North.map", "x"); },
     kPatchWrongInstallation},
    {"FlippedDataByte", [](PatchEngineTest&, std::string& p) { p[p.size() / 2] ^= 1; }, kPatchBadSignature},
    {"FlippedSignatureByte", [](PatchEngineTest&, std::string& p) { p[p.size() - 1] ^= 1; }, kPatchBadSignature},
    {"Truncated", [](PatchEngineTest&, std::string& p) { p.resize(p.size() - 1000); }, kPatchDamaged},
    {"Extended", [](PatchEngineTest&, std::string& p) { p += "tail"; }, kPatchDamaged},
    {"NotAContainer", [](PatchEngineTest&, std::string& p) { p = "<html>404</html>"; }, kPatchDamaged},
    {"OtherOperatorsKey",
     [](PatchEngineTest& t, std::string&) {
         // The key file stays well formed but belongs to another key pair, so the result is a bad
         // signature; a missing key file has its own result, kPatchNoKey.
         patchlib::SigningKey other;
         other.Generate();
         patchtest::WriteFile(t.install / kOperatorKeyFile, patchlib::FormatOperatorKey(other.Public()));
     },
     kPatchBadSignature},
    {"NoKeyFile", [](PatchEngineTest& t, std::string&) { std::filesystem::remove(t.install / kOperatorKeyFile); },
     kPatchNoKey},
    {"PathLeavesTheInstallation",
     [](PatchEngineTest& t, std::string& p) { p = t.Str(Crafted(t.key, "../outside.txt")); }, kPatchUnsafePath},
    {"AbsolutePath", [](PatchEngineTest& t, std::string& p) { p = t.Str(Crafted(t.key, "/tmp/outside.txt")); },
     kPatchUnsafePath},
    {"DrivePath", [](PatchEngineTest& t, std::string& p) { p = t.Str(Crafted(t.key, "C:/outside.txt")); },
     kPatchUnsafePath},
    {"BackslashPath", [](PatchEngineTest& t, std::string& p) { p = t.Str(Crafted(t.key, "Data\\..\\..\\x")); },
     kPatchUnsafePath},
    {"DeviceName", [](PatchEngineTest& t, std::string& p) { p = t.Str(Crafted(t.key, "Data/nul.txt")); },
     kPatchUnsafePath},
    {"JournalName", [](PatchEngineTest& t, std::string& p) { p = t.Str(Crafted(t.key, "patch.jnl")); },
     kPatchUnsafePath},
};

class RefusalTest : public PatchEngineTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, LeavesTheInstallationAsItWas) {
    std::string patch = Str(pairs[1].forward);
    GetParam().arrange(*this, patch);
    patchtest::WriteFile(install / "1to2.elp", patch);
    // Taken after arrange and after the patch is written, so both belong to the expected state.
    // Any journal, backup or half-written file the refused call left behind would show up as a
    // difference.
    Tree before = ReadTree(install);
    EXPECT_EQ(Apply("1to2.elp"), GetParam().expected);
    EXPECT_TRUE(ReadTree(install) == before);
}

INSTANTIATE_TEST_SUITE_P(PatchEngine, RefusalTest, ::testing::ValuesIn(kRefusals), testsupport::CaseName());

// A name that leads out of the installation is an argument error, told apart from a plain name
// with no file behind it.
TEST_F(PatchEngineTest, AMissingOrUnsafeFileNameIsRefused) {
    EXPECT_EQ(Apply("absent.elp"), kPatchUnreadable);
    EXPECT_EQ(Apply("../1to2.elp"), kPatchBadArguments);
}

// Runs the patch with a fault at each changing operation in turn until one run gets through;
// `check` sees the result and the installation after each faulty run.
void AtEveryStep(PatchEngineTest& t, const std::function<IoStatus(int n, const std::string&, size_t)>& fault,
                 const std::function<void(int n, PatchResult)>& check) {
    // With a patch of 30 changing operations, runs 1 to 30 are struck and run 31 ends the loop.
    // Each run starts from a fresh version 1, since the one before may have applied the patch.
    for (int n = 1;; ++n) {
        std::filesystem::remove_all(t.install);
        patchtest::WriteTree(t.install, t.versions[1]);
        t.Download(1);
        patchlib::PosixFileSystem real(t.install.string());
        bool struck = false;
        patchtest::FaultyFileSystem faulty(real, [&](int number, const std::string& what, size_t bytes) {
            // Only operation n is struck. Later ones go through, so the engine can still undo its
            // work after the fault.
            if (number != n) return IoStatus::Ok;
            struck = true;
            return fault(number, what, bytes);
        });
        PatchResult result = t.Apply(t.pairs[1].forwardName, &faulty);
        if (!struck) {
            ASSERT_EQ(result, kPatchApplied);
            // Guards against a loop that ends early because the hook was hardly called, which
            // would let the tests pass without testing anything.
            ASSERT_GT(n, 10);
            return;
        }
        check(n, result);
    }
}

TEST_F(PatchEngineTest, AnyFailingStepLeavesTheInstallationAsItWas) {
    AtEveryStep(
        *this, [](int, const std::string&, size_t) { return IoStatus::Failed; },
        [&](int n, PatchResult result) {
            // Tidying up after the commit may fail without harm: the patch is in place, and a backup
            // that could not go (a program still running) or the journal stays for later.
            if (result == kPatchApplied) {
                Tree tree = InstallTree();
                // The suffix has seven characters, and the size check comes first so that size() -
                // 7 cannot wrap on a short name. For Game.EXE.elkold, 15 characters, the
                // comparison starts at 8.
                for (auto it = tree.begin(); it != tree.end();)
                    it = it->first.size() > 7 && it->first.compare(it->first.size() - 7, 7, ".elkold") == 0
                             ? tree.erase(it)
                             : std::next(it);
                tree.erase(patchlib::kJournalName);
                EXPECT_TRUE(tree == Installed(2)) << n;
                return;
            }
            EXPECT_TRUE(InstallTree() == Installed(1)) << "step " << n;
        });
}

TEST_F(PatchEngineTest, DiskFillingUpLeavesTheInstallationAsItWas) {
    AtEveryStep(
        *this,
        [](int, const std::string& what, size_t) {
            // Matches operations by the start of their name. For others the hook returns Ok but
            // the step still counts as struck, so the loop goes on to the next number.
            return what.rfind("write", 0) == 0 || what.rfind("create", 0) == 0 ? IoStatus::DiskFull : IoStatus::Ok;
        },
        [&](int n, PatchResult result) {
            if (result == kPatchApplied) return;  // the step struck was not a write
            // The undoing that follows must not hide the cause: the caller is told of the full
            // disk, not of a general failure.
            EXPECT_EQ(result, kPatchDiskFull) << n;
            EXPECT_TRUE(InstallTree() == Installed(1)) << "step " << n;
        });
}

// Stands for the death of the process: thrown from the hook, it leaves the engine in the middle of
// its work.
struct Crash {};

// Crash at every step, then again at every step of the repair, which the call after that finishes.
TEST_F(PatchEngineTest, CrashAtAnyStepIsRepairedByTheNextCall) {
    // A first run without faults finds the number of the commit operation, which decides below
    // which version a crash must lead to.
    int committedAt = 0;
    {
        patchtest::WriteTree(install, versions[1]);
        Download(1);
        patchlib::PosixFileSystem real(install.string());
        int replaces = 0;
        patchtest::FaultyFileSystem counting(real, [&](int n, const std::string& what, size_t) {
            // The third replace puts the commit record in place.
            if (what.rfind("replace", 0) == 0 && ++replaces == 3) committedAt = n;
            return IoStatus::Ok;
        });
        ASSERT_EQ(Apply(pairs[1].forwardName, &counting), kPatchApplied);
        ASSERT_GT(committedAt, 0);
    }
    for (int n = 1;; ++n) {
        bool finished = false;
        // n is the crash in the patch and m the crash in the repair. The whole history is replayed
        // for each pair, because a repair changes the installation.
        for (int m = 1;; ++m) {
            std::filesystem::remove_all(install);
            patchtest::WriteTree(install, versions[1]);
            Download(1);
            patchlib::PosixFileSystem real(install.string());
            bool crashed = false;
            patchtest::FaultyFileSystem first(real, [&](int number, const std::string&, size_t) {
                // The hook runs before the operation is carried out, so a crash at n means that
                // operations 1 to n - 1 happened and n did not.
                if (number == n) crashed = true, throw Crash();
                return IoStatus::Ok;
            });
            try {
                Apply(pairs[1].forwardName, &first);
            } catch (const Crash&) {
            }
            // n lies past the last operation: the patch went through, and both loops end.
            if (!crashed) {
                finished = true;
                break;
            }
            bool crashedAgain = false;
            patchtest::FaultyFileSystem second(real, [&](int number, const std::string&, size_t) {
                if (number == m) crashedAgain = true, throw Crash();
                return IoStatus::Ok;
            });
            try {
                // Any call repairs first. A patch that does not exist adds no change of its own,
                // so the tree shows the result of the repair alone.
                Apply("absent.elp", &second);
            } catch (const Crash&) {
            }
            PatchResult repaired = Apply("absent.elp");
            EXPECT_EQ(repaired, kPatchUnreadable) << n << "/" << m;
            // At n equal to committedAt the commit record was not yet placed, so the repair goes
            // back to version 1; from the next operation on it must finish version 2.
            const Tree expected = Installed(n > committedAt ? 2 : 1);
            EXPECT_TRUE(InstallTree() == expected) << "crash at step " << n << ", then at repair step " << m;
            // Holds from either side: version 1 is patched now, version 2 counts as already
            // applied.
            EXPECT_EQ(Apply(pairs[1].forwardName), kPatchApplied) << n << "/" << m;
            EXPECT_TRUE(InstallTree() == Installed(2)) << n << "/" << m;
            // m lies past the last operation of the repair, so there is nothing more to interrupt
            // for this n.
            if (!crashedAgain) break;
        }
        if (finished) break;
    }
}

TEST_F(PatchEngineTest, ReversePatchThatRemovedItselfBeforeACrashCountsAsApplied) {
    Download(1);
    ASSERT_EQ(Apply(pairs[1].forwardName), kPatchApplied);
    patchlib::PosixFileSystem real(install.string());
    int replaces = 0;
    patchtest::FaultyFileSystem faulty(real, [&](int, const std::string& what, size_t) {
        // The crash strikes right after the commit record is in place.
        if (replaces == 3) throw Crash();
        if (what.rfind("replace", 0) == 0) ++replaces;
        return IoStatus::Ok;
    });
    EXPECT_THROW(Apply(pairs[1].reverseName, &faulty), Crash);
    // By now the patch file may be gone, so the repair has to answer for it: the step it completes
    // is the one asked for, and the result must be applied, not unreadable.
    EXPECT_EQ(Apply(pairs[1].reverseName), kPatchApplied);
    EXPECT_TRUE(InstallTree() == Installed(1));
}

TEST_F(PatchEngineTest, DamagedJournalIsSetAsideAndThePatchGoesOn) {
    Download(1);
    // A journal that cannot be read gives nothing to repair from. It must not block patching for
    // good, and its bytes are kept under another name.
    patchtest::WriteFile(install / patchlib::kJournalName, "not a journal");
    EXPECT_EQ(Apply(pairs[1].forwardName), kPatchApplied);
    EXPECT_EQ(patchtest::ReadFile(install / patchlib::kJournalSetAsideName), "not a journal");
    Tree tree = InstallTree();
    tree.erase(patchlib::kJournalSetAsideName);
    EXPECT_TRUE(tree == Installed(2));
}

}  // namespace
