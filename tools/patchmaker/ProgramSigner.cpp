/*
 * Signs a program by running osslsigncode as a child process and waiting for it; any outcome but a
 * normal exit with status 0 becomes a MakerError.
 */
#include "ProgramSigner.h"

#include "InstallFolder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <vector>

extern char** environ;

namespace patchmaker {

void SignProgram(const std::string& in, const std::string& out, const std::string& certificatePem,
                 const std::string& keyPem) {
    // Arguments go to the program as they are: no shell sees the file names.
    std::vector<std::string> args = {"osslsigncode", "sign", "-certs", certificatePem, "-key", keyPem, "-h",
                                     "sha256",       "-in",  in,       "-out",         out};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so args must stay unchanged until the spawn; the
    // null added after them ends the list.
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    std::remove(out.c_str());  // osslsigncode does not overwrite
    pid_t child;
    if (posix_spawnp(&child, "osslsigncode", nullptr, nullptr, argv.data(), environ) != 0)
        throw MakerError("cannot run osslsigncode");
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw MakerError("osslsigncode could not sign " + in);
}

}  // namespace patchmaker
