// Signing a patch program (Authenticode, SHA-256) with osslsigncode.
#pragma once

#include <string>

namespace patchmaker {

// Throws MakerError when osslsigncode cannot be run or fails.
void SignProgram(const std::string& in, const std::string& out, const std::string& certificatePem,
                 const std::string& keyPem);

}  // namespace patchmaker
