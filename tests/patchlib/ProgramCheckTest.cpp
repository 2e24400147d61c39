// The program check: only a program signed by a listed publisher, unchanged since, starts.
#include "WinFixture.h"
#include "patchlib/ProgramCheck.h"
#include "patchlib/win32/VerifiedProgram.h"

#include <wincrypt.h>

namespace {

constexpr DWORD kGenuineExit = 42;  // patchlib_program; the intruder ends with 66

// The test publishers' roots are trusted by this (Wine) user, as a real publisher's root is.
void TrustRoot(const std::filesystem::path& certificate) {
    // The certificate is read as raw bytes and handed over as DER, so a PEM text file would not be
    // accepted here.
    std::string der = patchtest::ReadFile(certificate);
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    ASSERT_NE(store, nullptr);
    // CERT_STORE_ADD_REPLACE_EXISTING lets the suite run again for the same user: a root left in
    // the store by an earlier run is replaced instead of making the call fail.
    EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                 nullptr));
    CertCloseStore(store, 0);
}

// Waits at most 60 seconds, and closes both handles, so it may be called once per started process.
// A program still running by then reports STILL_ACTIVE (259), which is not kGenuineExit, so the
// caller's comparison fails instead of the test hanging.
DWORD WaitForExit(PROCESS_INFORMATION& process) {
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

class ProgramCheck : public patchtest::WinInstallation {
protected:
    static void SetUpTestSuite() {
        if (!patchtest::FixturesPresent()) return;
        // Both roots must be trusted. Were the second one not, OtherPublisher.exe would already
        // fail on its certificate chain, and the table below could not tell that case from a
        // publisher who is merely not listed.
        TrustRoot(patchtest::Fixtures() / "certs" / "trusted" / "TestRoot.cer");
        TrustRoot(patchtest::Fixtures() / "certs" / "other" / "TestRoot.cer");
    }
    void SetUp() override {
        WinInstallation::SetUp();
        for (const char* name : {"Publishers.Txt", "Signed.exe", "Intruder.exe"}) Download(name, "programs");
    }
};

TEST_F(ProgramCheck, OnlyTheListedPublishersUnchangedProgramStarts) {
    struct Case {
        const char* file;
        ProgramVerdict verdict;
    };
    const Case cases[] = {
        {"Signed.exe", ProgramVerdict::Ok},  // signed by the listed publisher
        {"Unsigned.exe", ProgramVerdict::SignatureInvalid},
        {"Tampered.exe", ProgramVerdict::SignatureInvalid},  // a byte changed after signing
        {"Forged.exe",
         ProgramVerdict::SignatureInvalid},  // changed, and the image digest in the signature made to match
        {"OtherPublisher.exe", ProgramVerdict::PublisherNotTrusted},  // a valid signature of a publisher not listed
        {"Unrooted.exe", ProgramVerdict::SignatureInvalid},  // listed, but its certificate chains to no trusted root
        {"Missing.exe", ProgramVerdict::Unreadable},
    };
    for (const Case& c : cases) {
        // Missing.exe is never fetched, so the check meets a name with no file behind it.
        if (std::string(c.file) != "Missing.exe") Download(c.file, "programs");
        PROCESS_INFORMATION process{};
        ProgramVerdict verdict = StartVerifiedProgram(c.file, &process);
        EXPECT_EQ(static_cast<int>(verdict), static_cast<int>(c.verdict)) << c.file;
        // Only a verdict of Ok comes with a process to wait for. Its exit code shows that the
        // genuine program ran, not just that something started.
        if (verdict == ProgramVerdict::Ok) {
            EXPECT_EQ(WaitForExit(process), kGenuineExit) << c.file;
        }
    }
}

TEST_F(ProgramCheck, NoPublisherListTrustsNobody) {
    // Signed.exe is the same file that gets Ok in the table above, so the verdict here comes from
    // the absent list alone.
    std::filesystem::remove(Folder() / "Publishers.Txt");
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(StartVerifiedProgram("Signed.exe", &process) == ProgramVerdict::PublisherNotTrusted);
}

TEST_F(ProgramCheck, ProgramCannotBeSwappedBetweenCheckAndStart) {
    programcheck::VerifiedProgram program("Signed.exe");
    ASSERT_TRUE(program.Verify() == ProgramVerdict::Ok);
    // Between Verify and Start the file must resist being replaced, renamed, deleted and opened
    // for writing. The exit code at the end confirms it: 42 is the verified program, 66 would be
    // the intruder.
    EXPECT_FALSE(MoveFileExA("Intruder.exe", "Signed.exe", MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(MoveFileA("Signed.exe", "Aside.exe"));
    EXPECT_FALSE(DeleteFileA("Signed.exe"));
    // Sharing both read and write keeps this call from failing merely because its own share mode
    // conflicts with a handle already open.
    HANDLE writer = CreateFileA("Signed.exe", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(program.Start(&process));
    EXPECT_EQ(WaitForExit(process), kGenuineExit);
}

TEST_F(ProgramCheck, UnverifiedProgramIsNotStarted) {
    programcheck::VerifiedProgram program("Intruder.exe");
    EXPECT_TRUE(program.Verify() == ProgramVerdict::SignatureInvalid);
    PROCESS_INFORMATION process{};
    // Start has to refuse by itself after a failed Verify, even when the caller goes on regardless
    // of the verdict.
    EXPECT_FALSE(program.Start(&process));
}

}  // namespace
