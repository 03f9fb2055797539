// The update archive's download against a real TLS server on loopback: the size, status
// and length rules decide, not the HTTP library's own view of a short or long body.

#include <gtest/gtest.h>

#include <functional>

#include "src/updater/bounded_download.hpp"
#include "src/updater/minisign_fixture.hpp"
#include "src/updater/validate_manifest.hpp"
#include "tests/https/test_https_server.hpp"

namespace tarnwick::updater {
namespace {

using testing::ScriptedAnswer;
using testing::TestHttpsServer;
using BodyForm = ScriptedAnswer::BodyForm;

// The host has to be a name in the test server's certificate, and the path is the target expected
// in the recorded request, so a change here must be made in those places too.
constexpr const char* kArchiveUrl = "https://updates.tarnwick.test/beta/public/Tarnwick.app.tar.gz";

// Runs a table of cases one after another through one server and one client. Each case checks both
// the outcome of the download and what reached the server.
TEST(BoundedDownload, TheDeclaredSizeStatusAndLengthDecide) {
  const MinisignFixtureKey key("\x21\x22\x23\x24\x25\x26\x27\x28");
  // Signs the same archive bytes, so in the case that uses it the key is the only thing that
  // differs.
  const MinisignFixtureKey other_key("\x31\x32\x33\x34\x35\x36\x37\x38");
  const std::string archive(70000, '\x5a');  // several TLS records and body pieces
  const std::uint64_t declared = archive.size();
  const std::string signature = SignatureParts::of(key, archive).text();

  struct Case {
    const char* why;
    std::function<ScriptedAnswer()> answer;  // none: no request reaches the server
    std::uint64_t declared_size;
    std::string signature;
    std::string url;
    std::string refusal;  // empty: the archive is returned
  };
  // The returned lambda copies status, body and form, because it is called later in the loop, when
  // the parameters of this call are gone.
  auto served = [&](int status, std::string body, BodyForm form) {
    return [=] {
      ScriptedAnswer answer = ScriptedAnswer::with_status(status, {}, body);
      answer.body_form = form;
      return answer;
    };
  };
  // Every case declares 70000 bytes. Without Content-Length only the received bytes can decide:
  // 70001 and 2070000 exceed the size, 69999 are truncated. With a Content-Length of 70005 the
  // expected refusal is the one a wrong status gets.
  const std::vector<Case> cases = {
      {"no Content-Length and exactly the declared bytes",
       served(200, archive, BodyForm::CloseDelimited), declared, signature, kArchiveUrl, ""},
      {"a partial-content status with the declared length", served(206, archive, BodyForm::Sized),
       declared, signature, kArchiveUrl, ""},
      {"one byte more than declared, without Content-Length",
       served(200, archive + "x", BodyForm::CloseDelimited), declared, signature, kArchiveUrl,
       "Updater response exceeds declared size."},
      {"far more than declared: refused without keeping it",
       served(200, archive + std::string(2'000'000, 'y'), BodyForm::CloseDelimited), declared,
       signature, kArchiveUrl, "Updater response exceeds declared size."},
      {"one byte short, without Content-Length",
       served(200, archive.substr(1), BodyForm::CloseDelimited), declared, signature, kArchiveUrl,
       "Updater response is truncated."},
      {"not found", served(404, "", BodyForm::Sized), declared, signature, kArchiveUrl,
       "Updater response size or status mismatch."},
      {"a redirect is not followed",
       [] {
         // The target stays on the certified host, so a client that followed it could reach this
         // server again, and the check for exactly one more request would fail.
         return ScriptedAnswer::with_status(
             301, {{"Location", "https://updates.tarnwick.test/elsewhere"}}, "");
       },
       declared, signature, kArchiveUrl, "Updater response size or status mismatch."},
      {"a Content-Length other than the declared size",
       served(200, archive + "12345", BodyForm::Sized), declared, signature, kArchiveUrl,
       "Updater response size or status mismatch."},
      {"the connection closes before the promised length",
       served(200, archive.substr(100), BodyForm::CutShort), declared, signature, kArchiveUrl,
       "Updater stream failed."},
      {"a body signed by another key", served(200, archive, BodyForm::Sized), declared,
       SignatureParts::of(other_key, archive).text(), kArchiveUrl,
       "Updater signature verification failed."},
      {"a host the server's certificate does not name", nullptr, declared, signature,
       "https://elsewhere.tarnwick.test/Tarnwick.app.tar.gz", "Updater download failed."},
  };

  TestHttpsServer server({"updates.tarnwick.test"});
  auto client = platform::make_https_client(server.client_settings());
  ASSERT_TRUE(client) << client.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The server keeps the requests of all earlier cases, so each case is measured against the
    // count before it.
    const std::size_t requests_before = server.requests().size();
    // Queued only when a request is expected: an unused answer would stay in the script and go to
    // a later request.
    if (c.answer) server.answer(c.answer());
    auto downloaded = bounded_download(**client, c.url, c.declared_size, c.signature, key.text());
    if (c.refusal.empty()) {
      // A failed assertion ends the whole test, not just this case, and so guards the dereference
      // below.
      ASSERT_TRUE(downloaded) << downloaded.error();
      EXPECT_EQ(*downloaded, archive);
    } else {
      ASSERT_FALSE(downloaded);
      EXPECT_EQ(downloaded.error(), c.refusal);
    }
    const auto requests = server.requests();
    if (c.answer) {
      // Must stop the test on a mismatch, as back() needs at least one request.
      ASSERT_EQ(requests.size(), requests_before + 1);
      EXPECT_EQ(requests.back().method, "GET");
      EXPECT_EQ(requests.back().target, "/beta/public/Tarnwick.app.tar.gz");
      EXPECT_EQ(requests.back().header("Accept"), "application/octet-stream");
    } else {
      EXPECT_EQ(requests.size(), requests_before);
    }
  }
}

TEST(BoundedDownload, ASizeOutOfRangeSendsNoRequest) {
  TestHttpsServer server({"updates.tarnwick.test"});
  auto client = platform::make_https_client(server.client_settings());
  ASSERT_TRUE(client) << client.error();
  const MinisignFixtureKey key("\x21\x22\x23\x24\x25\x26\x27\x28");
  // The nearest sizes outside the accepted range: 0 and 1073741825.
  for (std::uint64_t size : {std::uint64_t{0}, kMaxArchiveSize + 1}) {
    auto downloaded = bounded_download(**client, kArchiveUrl, size, "", key.text());
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), "Invalid updater size.");
  }
  // One check covers both sizes, since this server is new and starts with no requests.
  EXPECT_TRUE(server.requests().empty());
  // Pins the limit at 1024 * 1024 * 1024 bytes, so changing the constant fails here.
  EXPECT_EQ(kMaxArchiveSize, 1'073'741'824u);
}

}  // namespace
}  // namespace tarnwick::updater
