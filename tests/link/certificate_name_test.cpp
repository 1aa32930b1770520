// A certificate's DNS name against the port's host, as SChannel's check
// judges it: the table both back ends share.
#include "link/certificate_name.h"

#include <gtest/gtest.h>

#include "link/certificate_name_cases.h"

namespace rompush {
namespace {

TEST(CertificateName, MatchesAsTheTableSays) {
  for (const test::CertificateNameCase& c : test::kCertificateNameCases) {
    EXPECT_EQ(CertificateNameMatches(c.Pattern, c.Host), c.Matches) << c.Pattern << " for " << c.Host;
  }
}

}  // namespace
}  // namespace rompush
