// The launcher's check of a patch program, run by the operator before the program is published:
// a PE file with one Authenticode signature (SHA-256) whose digests match the file, signed by a
// certificate that the installation's Publishers.Txt lists. The chain up to a root is the
// players' systems' own matter and is not judged here.
#pragma once

#include <string>

namespace patchmaker {

// Throws MakerError with the reason in words when the launcher would refuse the program.
void CheckProgramTrust(const std::string& program, const std::string& publishersFile);

}  // namespace patchmaker
