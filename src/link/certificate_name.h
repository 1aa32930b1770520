// Whether a DNS name of a server's certificate (a subject alternative name)
// names the host a port was given by: the rules OpenSSL's host check applies
// (X509_check_host with the subject's common name never used), written out
// for SChannel, which leaves the check to its caller.
#pragma once

#include <string_view>

namespace rompush {

// Equal ignoring ASCII case; or the pattern's first label holds one "*",
// alone or at the label's start or end ("*.example.com", "f*.example.com",
// "*o.example.com", never "f*o..."), with at least two labels after it and
// not in an IDNA label ("xn--"): the "*" stands for any run of characters
// of one label of the host, none included.
bool CertificateNameMatches(std::string_view pattern, std::string_view host);

}  // namespace rompush
