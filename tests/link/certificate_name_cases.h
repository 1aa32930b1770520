// The table of certificate names against hosts that both TLS back ends
// must judge alike: OpenSSL's host check is the reference, and the rules
// written out for SChannel must give the same answer row for row.
#pragma once

namespace rompush::test {

struct CertificateNameCase {
  const char* Pattern;  // a DNS name of the certificate
  const char* Host;     // the port's host
  bool Matches;
};

inline constexpr CertificateNameCase kCertificateNameCases[] = {
    {"example.com", "example.com", true},
    {"EXAMPLE.com", "example.COM", true},
    {"localhost", "localhost", true},
    {"other.example", "localhost", false},
    {"example.com", "example.com.", false},
    {"example.com.", "example.com", false},
    {"*.example.com", "a.example.com", true},
    {"*.EXAMPLE.com", "A.example.COM", true},
    {"*.example.com", "a.b.example.com", false},  // one label only
    {"*.example.com", "example.com", false},
    {"*.com", "a.com", false},                    // two labels after it at least
    {"*.localhost", "a.localhost", false},
    {"*.a.b", "c.a.b", true},
    {"*", "a", false},
    {"f*.example.com", "foo.example.com", true},  // at the label's start or end
    {"f*.example.com", "f.example.com", true},
    {"*o.example.com", "foo.example.com", true},
    {"*o.example.com", "bar.example.com", false},
    {"f*o.example.com", "fxo.example.com", false},  // never inside it
    {"a.*.example.com", "a.b.example.com", false},  // the first label only
    {"**.example.com", "a.example.com", false},
    {"xn--*.example.com", "xn--a.example.com", false},  // no IDNA label
    {"*.xn--p1ai.example", "a.xn--p1ai.example", true},
};

}  // namespace rompush::test
