// Keys and signatures made by the real minisign (a throwaway key pair without a password,
// made afresh for each run), so that the verifier is held against the files the maker's
// tool writes rather than against our own idea of them.
#include <gtest/gtest.h>

#include <chrono>

#include "src/exec/run.hpp"
#include "src/updater/fingerprint.hpp"
#include "src/updater/minisign_fixture.hpp"
#include "src/updater/verify_signature.hpp"
#include "support/read_regular_file.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::updater {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kArchive = "a small archive\n\x1f\x8b\x08 and its bytes";
constexpr std::string_view kComment = "file:Tarnwick.app.tar.gz";
constexpr std::string_view kFailed = "Updater signature verification failed.";

class RealMinisign : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("archive", std::string(kArchive));
    for (const char* name : {"maker", "other"}) {
      minisign({"-G", "-W", "-p", folder_ / (std::string(name) + ".pub"), "-s",
                folder_ / (std::string(name) + ".key")});
    }
    sign("maker", "prehashed.sig", false);
    sign("maker", "legacy.sig", true);
    sign("other", "other.sig", false);
  }

  void minisign(const std::vector<std::string>& args) {
    // Generous: a key pair and a signature take milliseconds even on a busy machine.
    const auto run = exec::run("minisign", args, std::nullopt, 60s);
    ASSERT_TRUE(run.succeeded()) << run.failure_reason().value_or("") << "\n" << run.stderr;
  }

  void sign(const std::string& key, const std::string& signature, bool legacy) {
    std::vector<std::string> args = {"-S",
                                     "-s",
                                     folder_ / (key + ".key"),
                                     "-m",
                                     folder_ / "archive",
                                     "-x",
                                     folder_ / signature,
                                     "-t",
                                     std::string(kComment)};
    if (legacy) args.push_back("-l");
    minisign(args);
  }

  std::string file(const std::string& name) const {
    return support::read_regular_file(folder_ / name, 1 << 16).value_or("");
  }
  // The standard Base64 of a file, as builds and manifests carry key and signature files.
  std::string text(const std::string& name) const { return encode_base64(file(name)); }
  // The same, surely ending in padding. minisign writes the key id in the public key's
  // comment without leading zeros, so the file's length, and with it the padding, depends
  // on the random key; a blank more in that comment, which nothing reads, restores it.
  std::string padded_text(std::string content) const {
    if (content.size() % 3 == 0) content.insert(content.find('\n'), " ");
    return encode_base64(content);
  }

  support::TestFolder folder_;
};

TEST_F(RealMinisign, SignaturesOfTheMakersKeyVerify) {
  const std::string key = text("maker.pub");
  struct Case {
    const char* why;
    std::string archive;
    std::string signature_text;
    std::string_view refusal;  // empty: accepted
  };
  std::string changed_byte(kArchive);
  changed_byte[3] ^= 0x20;
  std::string changed_comment = file("prehashed.sig");
  changed_comment.replace(changed_comment.find(kComment), kComment.size(), "file:Other.app.tar.gz");
  const std::string signature = text("prehashed.sig");
  ASSERT_TRUE(signature.ends_with('=')) << "the unpadded case below needs padding to remove";
  const Case cases[] = {
      {"a prehashed signature", std::string(kArchive), signature, ""},
      {"a legacy signature", std::string(kArchive), text("legacy.sig"), ""},
      {"a changed byte", changed_byte, signature, kFailed},
      {"a changed trusted comment", std::string(kArchive), encode_base64(changed_comment), kFailed},
      {"a signature of another key", std::string(kArchive), text("other.sig"), kFailed},
      {"a legacy signature over a changed byte", changed_byte, text("legacy.sig"), kFailed},
      {"the signature's Base64 without its padding", std::string(kArchive),
       signature.substr(0, signature.find('=')), "Updater signature is malformed."},
  };
  for (const auto& c : cases) {
    const auto result = verify_signature(c.archive, c.signature_text, key);
    if (c.refusal.empty()) {
      EXPECT_TRUE(result.has_value()) << c.why << ": " << result.error();
    } else {
      EXPECT_EQ(result, rejected(c.refusal)) << c.why;
    }
  }
  // The key file as minisign wrote it, and with its key id two digits shorter, as minisign
  // writes an id with two leading zero nibbles: such a file's Base64 has no padding.
  const std::string pub = file("maker.pub");
  const std::size_t id_end = pub.find('\n');
  const std::string short_id = pub.substr(0, id_end - 2) + pub.substr(id_end);
  for (const std::string& content : {pub, short_id}) {
    const std::string padded = padded_text(content);
    ASSERT_TRUE(padded.ends_with('=')) << content;
    EXPECT_TRUE(verify_signature(kArchive, signature, padded).has_value()) << content;
    EXPECT_EQ(verify_signature(kArchive, signature, padded.substr(0, padded.find('='))),
              rejected("Updater public key is unavailable or malformed."))
        << content;
  }
}

TEST_F(RealMinisign, TheKeyIdIgnoresLineEndingsAndIsLowerCase) {
  const std::string lf = file("maker.pub");
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_NE(crlf, lf);
  const auto from_lf = fingerprint(encode_base64(lf));
  const auto from_crlf = fingerprint(encode_base64(crlf));
  ASSERT_TRUE(from_lf.has_value()) << from_lf.error();
  EXPECT_EQ(from_crlf, from_lf);
  EXPECT_EQ(from_lf->find_first_not_of("0123456789abcdef"), std::string::npos) << *from_lf;
  EXPECT_EQ(from_lf->size(), 64u);
  EXPECT_NE(fingerprint(text("other.pub")), from_lf);
  const std::string lf_text = encode_base64(lf);
  EXPECT_EQ(fingerprint(lf_text.substr(0, lf_text.size() - 1)),
            rejected("Invalid updater key encoding."));
}

}  // namespace
}  // namespace tarnwick::updater
