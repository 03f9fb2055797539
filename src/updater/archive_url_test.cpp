// Parsing an archive URL and the rule it must satisfy.
#include "src/updater/archive_url.hpp"

#include <gtest/gtest.h>

#include "src/updater/test_channel.hpp"

namespace tarnwick::updater {
namespace {

const std::string kUrlKey = "beta/public/1.4.0-0123456789ab/Tarnwick.app.tar.gz";
const std::string kKeyUrl = "https://updates.tarnwick.test/" + kUrlKey;

TEST(ArchiveUrl, SerialisesInNormalForm) {
  struct Case {
    std::string text;
    std::string serialisation;
  };
  const Case cases[] = {
      {kKeyUrl, kKeyUrl},
      {"https://updates.tarnwick.test:443/" + kUrlKey, kKeyUrl},  // the default port is dropped
      {"HTTPS://Updates.Tarnwick.TEST/" + kUrlKey, kKeyUrl},      // scheme and host in lower case
      {"https://updates.tarnwick.test/beta/x/../public/1.4.0-0123456789ab/Tarnwick.app.tar.gz",
       kKeyUrl},  // dot segments resolved
      {"https://updates.tarnwick.test:8443/" + kUrlKey,
       "https://updates.tarnwick.test:8443/" + kUrlKey},  // another port stays
  };
  for (const auto& c : cases) {
    const auto url = ArchiveUrl::parse(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->serialisation, c.serialisation) << c.text;
  }
  EXPECT_FALSE(ArchiveUrl::parse("updates.tarnwick.test/" + kUrlKey).has_value());
  EXPECT_FALSE(ArchiveUrl::parse("https://").has_value());
}

TEST(ArchiveUrlAllowed, NeedsHttpsOnTheUpdateHostAtTheKeyAlone) {
  struct Case {
    std::string text;
    bool allowed;
  };
  const Case cases[] = {
      {kKeyUrl, true},
      {"https://updates.tarnwick.test:443/" + kUrlKey, true},    // 443 is no port under https
      {"HTTPS://UPDATES.tarnwick.test/" + kUrlKey, true},        // compared in lower case
      {"https://updates.tarnwick.test:8443/" + kUrlKey, false},  // an explicit port
      {"http://updates.tarnwick.test/" + kUrlKey, false},        // plain HTTP
      {"http://updates.tarnwick.test:443/" + kUrlKey, false},    // HTTP on the HTTPS port
      {"https://user@updates.tarnwick.test/" + kUrlKey, false},  // user information
      {"https://user:secret@updates.tarnwick.test/" + kUrlKey, false},
      {"https://:secret@updates.tarnwick.test/" + kUrlKey, false},  // a password alone
      {kKeyUrl + "?v=1", false},                                    // a query
      {kKeyUrl + "#top", false},                                    // a fragment
      {"https://updates.tarnwick.test.evil/" + kUrlKey, false},     // another host
      {"https://evil.test/" + kUrlKey, false},
      {"https://updates.tarnwick.test/beta/public/1.4.0-0123456789ab/Tarnwick%2Eapp.tar.gz",
       false},  // a percent-encoded byte, though it decodes to the key
      {"https://updates.tarnwick.test/" + kUrlKey + "%00", false},
      {"https://updates.tarnwick.test//" + kUrlKey, false},  // the path is exactly "/" and the key
      {"https://updates.tarnwick.test/" + kUrlKey + "/", false},
      {"https://updates.tarnwick.test/", false},
  };
  for (const auto& c : cases) {
    const auto url = ArchiveUrl::parse(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(archive_url_allowed(*url, kUrlKey, test_channel()), c.allowed) << c.text;
  }
  UpdateChannel elsewhere = test_channel();
  elsewhere.host = "updates.example";
  EXPECT_FALSE(archive_url_allowed(*ArchiveUrl::parse(kKeyUrl), kUrlKey, elsewhere));
}

}  // namespace
}  // namespace tarnwick::updater
