/*
 * Runs staging against a fake host and checks both the report and what reached that host.
 * StageHost stands in for ssh: its runner records the script, tokens, input and timeout of a call,
 * then answers as the script would or with a reply set by the test. The fixture's stage() hands
 * that runner to stage_bundle together with a map of images and a recorder that notes the folder
 * name. The recorder expects an empty run list, so a test that stages again after contact must
 * reset the host first. Naming, timeouts, random bytes and answer parsing are tested without a
 * host.
 */
#include "src/transports/ssh/remote_stage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "src/transports/ssh/fake_ssh_runner.hpp"
#include "src/transports/ssh/framed_answer.hpp"
#include "src/transports/ssh/staging_area.hpp"
#include "src/transports/ssh/upload_answer.hpp"

namespace tarnwick::transports::ssh {
namespace {

using namespace std::chrono_literals;
using core::ContextBundleAvailability;
using core::RemoteFailureClass;
using core::RemoteStageFailure;
using Failed = StageResult::Failed;
using Staged = core::RemoteStageOutcome::Staged;
using StagingFailure = RemoteStageFailure::Staging;
using ::testing::ElementsAre;
using testing::exited;
using ::testing::MatchesRegex;
using testing::Reply;

// The eight signature bytes make the uploaded names end in .png; the different tails show which
// image went up in which run.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "image one";
const std::string kPng2 = std::string("\x89PNG\r\n\x1a\n", 8) + "image two";

// One run of a staging script as the fake host saw it.
struct ScriptRun {
  // Still in the single quotes that wrap it for the remote shell, so tests search it for a
  // script's text or add the quotes before comparing.
  std::string script;
  std::vector<std::string> tokens;
  std::string input;
  std::chrono::nanoseconds timeout;
};

// A host that answers each script as a well-behaved host would, unless a test replaces
// the answer of one script.
struct StageHost {
  std::vector<ScriptRun> runs;
  // The keys are views, so they must name text that outlives the host, such as the script
  // constants.
  std::map<std::string_view, Reply> replies;  // by script
  std::string home = "/home/u";

  // The returned function holds a pointer to this host, which must stay in place while the
  // function is used. Assigning a new StageHost to it resets the state and keeps the pointer
  // valid.
  SshInputRunner runner() {
    return [this](const std::vector<std::string>& args, std::string_view input,
                  std::chrono::nanoseconds timeout, const std::atomic<bool>*) -> exec::Bounded {
      // The word divides the arguments: the script stands just before it and the tokens follow. It
      // must be present with an argument before it, or the iterators leave the range.
      auto name = std::find(args.begin(), args.end(), "tarnwick");
      ScriptRun run{*(name - 1), {name + 1, args.end()}, std::string(input), timeout};
      // Recorded before a reply is chosen, so runs that are answered with a failure count too.
      runs.push_back(run);
      for (const auto& [script, reply] : replies) {
        if (run.script.find(script) != std::string::npos) return reply;
      }
      // An upload answer must name the very file that was sent, so the path is built from the
      // folder and name tokens. The other scripts need only exit 0.
      if (run.script.find(kUploadScript) != std::string::npos) {
        return exited(0, std::string(kAnswerMarker) + "sha256\n" + home +
                             "/.cache/tarnwick/staging/" + run.tokens[0] + "/" + run.tokens[1] +
                             "\n");
      }
      return exited(0);
    };
  }
  std::size_t count(std::string_view script) const {
    return std::count_if(runs.begin(), runs.end(), [&](const ScriptRun& run) {
      return run.script.find(script) != std::string::npos;
    });
  }
};

// The map is copied into the reader, which can therefore outlive the argument. An id that is not
// in the map counts as a missing file.
ImageReader reader(std::map<std::string, std::string> images) {
  return
      [images](const std::string& id) -> support::Result<std::string, ContextBundleAvailability> {
        auto found = images.find(id);
        if (found == images.end())
          return support::unexpected(ContextBundleAvailability::MissingFile);
        return found->second;
      };
}

// The counter lives as long as the process, so successive draws differ but depend on the draws
// before them; after 255 it wraps to 0. Tests therefore match names by pattern, not by value.
bool counting_random(std::span<std::uint8_t> bytes) {
  static std::uint8_t next = 0;
  for (auto& byte : bytes) byte = next++;
  return true;
}

class StagingBundle : public ::testing::Test {
 protected:
  // The reader knows only "a" and "b"; another id makes the bundle unavailable.
  StageResult stage(std::vector<std::string> captures,
                    std::optional<core::RemoteRequestFile> request = std::nullopt,
                    std::string alias = "devbox", support::RandomSource random = counting_random) {
    return stage_bundle(
        alias, captures, reader({{"a", kPng}, {"b", kPng2}}), request, std::nullopt, *masters_,
        random,
        [this](std::string_view, std::string_view dir) {
          recorded_.emplace_back(dir);
          EXPECT_EQ(host_.runs.size(), 0u);  // recorded before the mkdir
        },
        host_.runner());
  }

  StageHost host_;
  std::vector<std::string> recorded_;
  // A new one for each test, because after a teardown it lets no further run start.
  std::shared_ptr<SshMasters> masters_ = SshMasters::create();
};

TEST(StagingNames, ExtensionsNumbersAndTimeouts) {
  EXPECT_EQ(extension_for(kPng), "png");
  EXPECT_EQ(extension_for("\xFF\xD8\xFF\xE0"), "jpg");
  EXPECT_EQ(extension_for("\xFF\xD8\xFF"), "jpg");
  // The explicit length keeps the zero byte; a plain literal would end before it.
  EXPECT_EQ(extension_for(std::string("II*\0", 4)), "tiff");
  EXPECT_EQ(extension_for(std::string("MM\0*", 4)), "tiff");
  EXPECT_EQ(extension_for("GIF89a"), "img");
  // Two bytes of the PNG signature are not enough, so the fallback applies.
  EXPECT_EQ(extension_for("\x89P"), "img");

  const std::uint8_t random[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xff};
  EXPECT_EQ(numbered_name(1, random, "png"), "001-00112233445566ff.png");
  EXPECT_EQ(numbered_name(999, random, "md"), "999-00112233445566ff.md");
  // Three digits are a minimum width: position 1000 takes four rather than being cut.
  EXPECT_EQ(numbered_name(1000, random, "img"), "1000-00112233445566ff.img");

  EXPECT_EQ(upload_timeout(0), 10s);
  // Exactly 1 MiB counts as one started MiB and gives 10 + 1 s; a single byte more starts the
  // second and gives 12 s.
  EXPECT_EQ(upload_timeout(1'048'576), 11s);
  EXPECT_EQ(upload_timeout(1'048'577), 12s);
  EXPECT_EQ(upload_timeout(5 * 1'048'576), 15s);
}

TEST(StagingNames, DrawsEntropyInPiecesOfAtMost256Bytes) {
  std::vector<std::uint8_t> bytes(1000, 0);
  ASSERT_TRUE(support::os_random(bytes));
  // The buffer starts as zeros and 744 is 1000 - 256, so a tail that is not all zero shows that
  // filling went on past the first piece.
  EXPECT_NE(std::vector<std::uint8_t>(bytes.begin() + 744, bytes.end()),
            std::vector<std::uint8_t>(256, 0));
}

TEST(ParseUpload, AcceptsOnlyThePathOfThisFileAfterTheMarker) {
  const std::string dir(32, 'a');
  const std::string path = "/home/u/.cache/tarnwick/staging/" + dir + "/001-x.png";
  const std::string marker(kAnswerMarker);
  // The flag is false for a SHA-256 check and true when only the size was compared.
  EXPECT_EQ(parse_upload(marker + "sha256\n" + path + "\n", dir, "001-x.png"),
            (UploadAnswer{path, false}));
  EXPECT_EQ(parse_upload(marker + "size_only\n" + path + "\n", dir, "001-x.png"),
            (UploadAnswer{path, true}));
  // What the login printed comes before the marker, with or without a line end.
  for (const char* greeting : {"WELCOME\n", "Last login: today\nWELCOME\n", "WELCOME"}) {
    EXPECT_EQ(parse_upload(greeting + marker + "sha256\n" + path + "\n", dir, "001-x.png"),
              (UploadAnswer{path, false}))
        << greeting;
  }
  // Well formed, but it names the folder of 32 "b" while the upload went to the one of 32 "a".
  const std::string other =
      "/home/u/.cache/tarnwick/staging/" + std::string(32, 'b') + "/001-x.png";
  for (const std::string& bad : {
           "sha256\n" + path + "\n",                    // no marker
           marker + "sha256\n" + other + "\n",          // another folder
           marker + "sha256\n" + path,                  // no final line feed
           marker + "md5\n" + path + "\n",              // unknown method
           marker + "sha256\n" + path + "\n\n",         // a third line
           marker + "Welcome\nsha256\n" + path + "\n",  // text after the marker
           marker + "sha256\nhome/u/.cache/tarnwick/staging/" + dir + "/001-x.png\n",  // relative
           marker + "sha256\n/x\x1b[2J/.cache/tarnwick/staging/" + dir + "/001-x.png\n",
           marker + "sha256\n/x\xff/.cache/tarnwick/staging/" + dir + "/001-x.png\n",
       }) {
    // The last two paths end in the right folder and name, yet must fail: one holds an escape
    // character, the other a byte that cannot occur in UTF-8.
    EXPECT_EQ(parse_upload(bad, dir, "001-x.png"), std::nullopt) << bad;
  }
}

TEST_F(StagingBundle, TwoImagesAndARequestFileGoIntoOneNewFolder) {
  core::RemoteRequestFile request;
  request.context.template_body = "Please look at these\n{image_path}";
  auto result = stage({"a", "b"}, request);
  ASSERT_TRUE(std::holds_alternative<Staged>(result.value)) << stage_log_line("devbox", result);
  const auto& staged = std::get<Staged>(result.value);

  ASSERT_EQ(recorded_.size(), 1u);
  const std::string folder = recorded_[0];
  EXPECT_TRUE(is_dir_name(folder));
  // One mkdir, two images and the request file, in this order; no removal follows a success.
  ASSERT_EQ(host_.runs.size(), 4u);
  EXPECT_EQ(host_.runs[0].script, "'" + std::string(kMkdirScript) + "'");
  EXPECT_THAT(host_.runs[0].tokens, ElementsAre(folder));
  EXPECT_EQ(host_.runs[0].timeout, 10s);

  const std::string root = "/home/u/.cache/tarnwick/staging/" + folder + "/";
  ASSERT_EQ(staged.remote_paths.size(), 2u);
  EXPECT_THAT(staged.remote_paths[0], MatchesRegex(root + "001-[0-9a-f]{16}\\.png"));
  EXPECT_THAT(staged.remote_paths[1], MatchesRegex(root + "002-[0-9a-f]{16}\\.png"));
  ASSERT_TRUE(staged.request_path);
  // The request file takes the number after the images, here 2 + 1.
  EXPECT_THAT(*staged.request_path, MatchesRegex(root + "003-[0-9a-f]{16}\\.md"));
  EXPECT_EQ(staged.verify, core::StageVerify::Sha256);

  // Each upload: folder, name, size and digest as tokens, the bytes on standard input.
  const ScriptRun& first = host_.runs[1];
  EXPECT_EQ(first.input, kPng);
  ASSERT_EQ(first.tokens.size(), 4u);
  EXPECT_EQ(first.tokens[2], std::to_string(kPng.size()));
  EXPECT_THAT(first.tokens[3], MatchesRegex("[0-9a-f]{64}"));
  // The 17 bytes of the image are one started MiB, so 10 + 1 s.
  EXPECT_EQ(first.timeout, 11s);
  EXPECT_EQ(host_.runs[2].input, kPng2);
  // The placeholder was filled with a path on the host, so the request text can be built only once
  // the image names are fixed.
  EXPECT_THAT(host_.runs[3].input, ::testing::HasSubstr(staged.remote_paths[1]));
}

TEST_F(StagingBundle, ASizeOnlyAnswerIsReported) {
  // Kept in a variable because the wrapper below captures it by reference.
  auto run = host_.runner();
  SshInputRunner size_only = [&](const std::vector<std::string>& args, std::string_view input,
                                 std::chrono::nanoseconds timeout, const std::atomic<bool>* c) {
    auto result = run(args, input, timeout, c);
    const std::string sha256 = std::string(kAnswerMarker) + "sha256";
    // Changes the method word alone and leaves the path, which must still match the file sent;
    // other replies pass through as they are.
    if (result.stdout.starts_with(sha256))
      result.stdout.replace(0, sha256.size(), std::string(kAnswerMarker) + "size_only");
    return result;
  };
  // The recorder is empty here, so staging must also succeed with nothing to record to.
  auto result = stage_bundle("devbox", {"a"}, reader({{"a", kPng}}), std::nullopt, std::nullopt,
                             *masters_, counting_random, {}, size_only);
  ASSERT_TRUE(std::holds_alternative<Staged>(result.value));
  EXPECT_EQ(std::get<Staged>(result.value).verify, core::StageVerify::SizeOnly);
}

TEST_F(StagingBundle, FailuresNameTheItemAndTheFolderState) {
  const std::string other_folder_answer = std::string(kAnswerMarker) +
                                          "sha256\n/home/u/.cache/tarnwick/staging/" +
                                          std::string(32, 'b') + "/001-x.png\n";
  struct Case {
    std::string name;
    std::map<std::string_view, Reply> replies;
    Failed want;
    // Counts the attempts to remove the folder, whether or not they succeed.
    std::size_t removes;
  };
  // Exit 7 means the name was already taken, so the folder is not this run's to remove. A refused
  // login never ran the script, whereas a timed-out mkdir may have, so that folder may remain
  // though no removal is tried. Once the folder exists, a failed upload carries position 1 and
  // leads to one removal, whose own result chooses between Cleaned and MayRemain.
  const Case cases[] = {
      {"collision",
       {{kMkdirScript, exited(7)}},
       {std::nullopt, {StagingFailure::StagingCollision}, std::nullopt, FolderState::NotCreated},
       0},
      {"mkdir timed out",
       {{kMkdirScript, testing::timed_out()}},
       {std::nullopt, {RemoteFailureClass::TimedOut}, std::nullopt, FolderState::MayRemain},
       0},
      {"mkdir auth",
       {{kMkdirScript, exited(255, "", "Permission denied (publickey).\r\n")}},
       {std::nullopt, {RemoteFailureClass::AuthFailed}, std::nullopt, FolderState::NotCreated},
       0},
      {"other folder",
       {{kUploadScript, exited(0, other_folder_answer)}},
       {1, {StagingFailure::ProtocolMismatch}, std::nullopt, FolderState::Cleaned},
       1},
      {"checksum, remove fails",
       {{kUploadScript, exited(5)}, {kRemoveScript, exited(3)}},
       {1, {StagingFailure::ChecksumMismatch}, std::nullopt, FolderState::MayRemain},
       1},
      {"unsafe root",
       {{kUploadScript, exited(3)}},
       {1, {StagingFailure::StagingUnsafe}, std::nullopt, FolderState::Cleaned},
       1},
  };
  for (const Case& c : cases) {
    // Without the reset, the runs of the case before would break the recorder's check for an empty
    // run list.
    host_ = StageHost{};
    host_.replies = c.replies;
    recorded_.clear();
    auto result = stage({"a", "b"});
    EXPECT_EQ(result, StageResult{c.want}) << c.name << ": " << stage_log_line("devbox", result);
    EXPECT_EQ(host_.count(kRemoveScript), c.removes) << c.name;
    // The name is recorded even when the mkdir then fails, so a folder left by a timeout can still
    // be found by a later sweep.
    EXPECT_EQ(recorded_.size(), 1u) << c.name;
  }
}

TEST_F(StagingBundle, LocalRefusalsNeverContactTheHost) {
  // The missing image is second, so the item is 2. "a" can be read but is not uploaded: the images
  // are read before the host is contacted.
  auto missing = stage({"a", "gone", "b"});
  EXPECT_EQ(missing, (StageResult{Failed{2,
                                         {StagingFailure::BundleUnavailable},
                                         ContextBundleAvailability::MissingFile,
                                         FolderState::NotCreated}}));
  EXPECT_EQ(stage_log_line("devbox", missing), "stage devbox: BundleUnavailable(MissingFile)");

  EXPECT_EQ(stage({"a"}, std::nullopt, "devbox", [](std::span<std::uint8_t>) { return false; }),
            (StageResult{Failed{std::nullopt,
                                {StagingFailure::RandomUnavailable},
                                std::nullopt,
                                FolderState::NotCreated}}));

  // With its leading dash, ssh would take this alias for an option.
  auto bad_alias = stage({"a"}, std::nullopt, "-oProxyCommand=x");
  EXPECT_EQ(bad_alias, (StageResult{Failed{std::nullopt,
                                           {RemoteFailureClass::ConfigInvalid},
                                           std::nullopt,
                                           FolderState::NotCreated}}));
  EXPECT_EQ(stage_log_line("-oProxyCommand=x", bad_alias),
            "stage -oProxyCommand=x: Transport(ConfigInvalid)");
  // Stands before the teardown case, for which only the empty run list is checked.
  EXPECT_TRUE(recorded_.empty());

  // The runner given here does nothing; what matters is that the masters refuse new runs from now
  // on.
  masters_->teardown([](const auto&, auto) { return exec::Bounded{}; });
  EXPECT_EQ(stage({"a"}), (StageResult{Failed{std::nullopt,
                                              {RemoteFailureClass::Unclassified},
                                              std::nullopt,
                                              FolderState::NotCreated}}));
  EXPECT_TRUE(host_.runs.empty());
}

}  // namespace
}  // namespace tarnwick::transports::ssh
