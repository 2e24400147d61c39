// Code-signing certificates for tests and rehearsals: a root and a publisher it signed, made
// with OpenSSL. A real operator signs with a certificate from a code-signing authority.
#pragma once

#include <string>

namespace patchmaker {

// Writes into `folder`: TestRoot.pem, TestRoot.cer (DER, for a certificate store), Publisher.pem
// and Publisher.key. Returns the publisher's thumbprint as Publishers.Txt lists it.
std::string MakeTestCertificates(const std::string& folder, const std::string& publisherName);

// SHA-256 thumbprint of a PEM certificate, 64 hexadecimal digits.
std::string CertificateThumbprint(const std::string& pemFile);

}  // namespace patchmaker
