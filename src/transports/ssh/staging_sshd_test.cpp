// Staging and sweeping against a private sshd on 127.0.0.1: real uploads into the test
// accounts' staging areas, a host without any SHA-256 tool, an unsafe staging root, and
// folders aged on the host. Needs root to create the accounts and start sshd.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "src/exec/run.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/remote_stage.hpp"
#include "src/transports/ssh/remote_sweep.hpp"
#include "src/transports/ssh/staging_area.hpp"
#include "src/transports/ssh/staging_index.hpp"
#include "tests/ssh/test_sshd.hpp"

namespace tarnwick::transports::ssh {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::RemoteFailureClass;
using core::RemoteStageFailure;
using Staged = core::RemoteStageOutcome::Staged;
using Staging = RemoteStageFailure::Staging;
using ::testing::ElementsAre;

using testing::kSshTestSuite;
// Both begin with the eight PNG signature bytes followed by text. The texts differ, so images
// uploaded in the wrong order would be noticed.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "first image";
const std::string kPng2 = std::string("\x89PNG\r\n\x1a\n", 8) + "second image";

using tarnwick::transports::ssh::testing::TestSshdSuite;

// Gives an empty string for an unknown account. The result is copied out, because getpwnam may
// reuse its storage on the next call.
std::string home_of(const std::string& user) {
  const passwd* entry = ::getpwnam(user.c_str());
  return entry ? entry->pw_dir : "";
}

// Reads the entry itself and not a link's target. The mask drops the file type, so a regular
// file's 0100600 becomes 0600.
unsigned mode_of(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// Binary mode keeps the bytes as they are for exact comparison; a file that cannot be opened reads
// as empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The suite shares one sshd, while each test starts with emptied staging areas and a new index, so
// the counts of folders and entries depend on that test alone.
class StagingSshd : public TestSshdSuite {
 protected:
  static void SetUpTestSuite() { start_sshd(kSshTestSuite); }

  static void TearDownTestSuite() { stop_sshd(); }

  void SetUp() override {
    TestSshdSuite::SetUp();
    // A skip or fatal failure in the base set-up only returns from that function, so it has to be
    // checked before the server is used here.
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* account : {"-stage", "-bare", "-chatty"}) {
      fs::remove_all(home_of(sshd().account() + account) + "/.cache");
    }
    fs::remove_all(sshd().dir() + "/data");
    // The directory is marked as swept right after opening, because the index's record and forget
    // wait for that before they write.
    auto data = persistence::DomainDir::open(sshd().dir() + "/data");
    ASSERT_TRUE(data);
    (*data)->mark_swept();
    index_ = std::make_shared<StagingIndex>(*data);
  }

  // The real runner, with ssh reading the test configuration.
  static SshInputRunner runner() { return sshd().input_runner(); }

  static std::string staging_root(const std::string& account) {
    return home_of(sshd().account() + account) + "/.cache/tarnwick/staging";
  }

  // Stages the two images and a request file through the given runner. The folder is recorded with
  // the fixed time 100, so tests can compare whole index entries instead of allowing for the
  // clock.
  StageResult stage(const std::string& alias, const SshInputRunner& run = runner()) {
    core::RemoteRequestFile request;
    // The placeholder lets the tests look for a remote path in the uploaded request file.
    request.context.template_body = "Look at these\n{image_path}";
    return stage_bundle(
        alias, {"a", "b"},
        [](const std::string& id) -> support::Result<std::string, core::ContextBundleAvailability> {
          if (id == "a") return kPng;
          if (id == "b") return kPng2;
          return support::unexpected(core::ContextBundleAvailability::MissingFile);
        },
        request, cm_dir_, *masters_, support::os_random,
        [this](std::string_view alias, std::string_view dir) { index_->record(alias, dir, 100); },
        run);
  }

  std::shared_ptr<StagingIndex> index_;
};

TEST_F(StagingSshd, StagesTwoImagesAndARequestFilePrivately) {
  auto result = stage("tw-stage");
  ASSERT_TRUE(std::holds_alternative<Staged>(result.value)) << stage_log_line("tw-stage", result);
  const auto& staged = std::get<Staged>(result.value);
  EXPECT_EQ(staged.verify, core::StageVerify::Sha256);

  // The folder name is random, so the test takes it from the first returned path and checks the
  // parent, the name's form and the numbered files against it.
  const fs::path first = staged.remote_paths.at(0);
  const fs::path folder = first.parent_path();
  EXPECT_EQ(folder.parent_path(), staging_root("-stage"));
  EXPECT_TRUE(is_dir_name(folder.filename().string()));
  EXPECT_THAT(first.filename().string(), ::testing::MatchesRegex("001-[0-9a-f]{16}\\.png"));
  EXPECT_THAT(fs::path(staged.remote_paths.at(1)).filename().string(),
              ::testing::MatchesRegex("002-[0-9a-f]{16}\\.png"));
  ASSERT_TRUE(staged.request_path);
  EXPECT_THAT(fs::path(*staged.request_path).filename().string(),
              ::testing::MatchesRegex("003-[0-9a-f]{16}\\.md"));

  EXPECT_EQ(read_file(first), kPng);
  EXPECT_EQ(read_file(staged.remote_paths.at(1)), kPng2);
  // Finding the second path shows that the request file was filled in with remote locations,
  // beyond the first image.
  EXPECT_THAT(read_file(*staged.request_path), ::testing::HasSubstr(staged.remote_paths.at(1)));
  EXPECT_EQ(mode_of(staging_root("-stage")), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(first), 0600u);
  std::size_t files = 0;
  // Each regular file adds one, giving two images and one request file.
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 3u);  // no ".part" left behind

  // The entry holds just the folder name under the hashed alias, not the full remote path.
  auto index = index_->load();
  EXPECT_THAT(index->hosts.at(host_key("tw-stage")),
              ElementsAre(persistence::RemoteStagingEntry{folder.filename().string(), 100}));
}

TEST_F(StagingSshd, AHostWithoutAnyShaToolChecksBySizeOnly) {
  auto result = stage("tw-bare");
  ASSERT_TRUE(std::holds_alternative<Staged>(result.value)) << stage_log_line("tw-bare", result);
  // The staging still succeeds, but the outcome states the weaker check, so the core can tell it
  // from a digest match.
  EXPECT_EQ(std::get<Staged>(result.value).verify, core::StageVerify::SizeOnly);
  EXPECT_EQ(read_file(std::get<Staged>(result.value).remote_paths.at(1)), kPng2);
}

TEST_F(StagingSshd, AnAnswerNamingAnotherFolderIsRefusedAndTheFolderRemoved) {
  // Runs the real command and then falsifies its answer, so the host has made one folder while the
  // reply names another.
  SshInputRunner elsewhere = [](const std::vector<std::string>& args, std::string_view input,
                                std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel) {
    auto result = runner()(args, input, timeout, cancel);
    auto at = result.stdout.find("/.cache/tarnwick/staging/");
    // The searched text is 25 characters long, so the name starts at that offset. Its 32
    // characters become as many f's, which is still a well-formed folder name: the form alone
    // cannot cause the refusal.
    if (at != std::string::npos) result.stdout.replace(at + 25, 32, std::string(32, 'f'));
    return result;
  };
  auto result = stage("tw-stage", elsewhere);
  EXPECT_EQ(result, (StageResult{StageResult::Failed{
                        1, {Staging::ProtocolMismatch}, std::nullopt, FolderState::Cleaned}}));
  // An empty root shows that the folder really made was removed, not the one named in the altered
  // answer.
  EXPECT_TRUE(fs::is_empty(staging_root("-stage")));
}

TEST_F(StagingSshd, ASymlinkedStagingRootIsNeverEntered) {
  const std::string account = sshd().account() + "-stage";
  const fs::path cache = home_of(account) + "/.cache/tarnwick";
  const fs::path elsewhere = home_of(account) + "/elsewhere";
  fs::create_directories(cache);
  // The target holds a folder with a well-formed staging name, which a sweep following the link
  // could take for one of its own.
  fs::create_directories(elsewhere / std::string(32, 'a'));
  fs::create_directory_symlink(elsewhere, cache / "staging");
  for (const auto& path :
       {cache.parent_path(), cache, elsewhere, elsewhere / std::string(32, 'a')}) {
    // The test runs as root, so what it creates belongs to root. Handing it to the account leaves
    // the link as the reason for refusal, not a foreign owner; the group argument -1 keeps the
    // group.
    ASSERT_EQ(::chown(path.c_str(), ::getpwnam(account.c_str())->pw_uid, -1), 0);
  }
  // The link needs lchown, since chown would follow it and change the target instead.
  ASSERT_EQ(::lchown((cache / "staging").c_str(), ::getpwnam(account.c_str())->pw_uid, -1), 0);

  auto result = stage("tw-stage");
  EXPECT_EQ(result,
            (StageResult{StageResult::Failed{
                std::nullopt, {Staging::StagingUnsafe}, std::nullopt, FolderState::NotCreated}}));
  EXPECT_EQ(sweep("tw-stage", 1, index_.get(), cm_dir_, *masters_, 0, runner()),
            SweepOutcome{RemoteStageFailure{Staging::StagingUnsafe}});
  EXPECT_TRUE(fs::exists(elsewhere / std::string(32, 'a')));
  // Lies outside .cache, so the set-up of the next test would not remove it.
  fs::remove_all(elsewhere);
}

TEST_F(StagingSshd, SweepRemovesAgedFoldersAndTheIndexForgetsThemAfterwards) {
  EXPECT_EQ(sweep("tw-stage", 7, index_.get(), cm_dir_, *masters_, 0, runner()),
            (SweepOutcome{SweepOutcome::Swept{{0, 0, 0}}}));  // no staging root yet

  // Three stagings; the index says the first is expired, the host ages the second.
  std::vector<std::string> folders;
  // The folder names are gathered in order, because the checks below treat each of the three
  // differently.
  for (int i = 0; i < 3; ++i) {
    auto result = stage("tw-stage");
    ASSERT_TRUE(std::holds_alternative<Staged>(result.value)) << stage_log_line("tw-stage", result);
    folders.push_back(
        fs::path(std::get<Staged>(result.value).remote_paths.at(0)).parent_path().filename());
  }
  // Staging recorded all three at time 100, which would make even the third one expired at the
  // chosen now: 49,999,900 seconds against a limit of 604,800. Removing the file allows new times
  // to be set.
  fs::remove(sshd().dir() + "/data/remote-staging-index.json");
  const std::int64_t now = 50'000'000;
  // Eight days are 691,200 seconds, above the seven-day limit, so the index names this folder to
  // the sweep.
  index_->record("tw-stage", folders[0], now - 8 * 86'400);
  index_->record("tw-stage", folders[2], now);
  auto aged =
      exec::run("/usr/bin/touch", {"-d", "10 days ago", staging_root("-stage") + "/" + folders[1]},
                std::nullopt, 5s);
  ASSERT_TRUE(aged.succeeded());

  auto outcome = sweep("tw-stage", 7, index_.get(), cm_dir_, *masters_, now, runner());
  ASSERT_TRUE(std::holds_alternative<SweepOutcome::Swept>(outcome.value))
      << sweep_log_line("tw-stage", outcome);
  const auto& counts = std::get<SweepOutcome::Swept>(outcome.value).counts;
  // One folder removed through the index and one through its age on the host make two; the third
  // remains and accounts for the size.
  EXPECT_EQ(counts.removed, 2u);
  EXPECT_EQ(counts.dirs, 1u);
  EXPECT_GT(counts.kib, 0u);
  EXPECT_FALSE(fs::exists(staging_root("-stage") + "/" + folders[0]));
  EXPECT_FALSE(fs::exists(staging_root("-stage") + "/" + folders[1]));
  EXPECT_TRUE(fs::exists(staging_root("-stage") + "/" + folders[2]));
  EXPECT_THAT(index_->load()->hosts.at(host_key("tw-stage")),
              ElementsAre(persistence::RemoteStagingEntry{folders[2], now}));
}

// The account's ~/.bashrc prints a line before every command, as many do; the answers of
// the staging scripts are read after their marker line, and strictly.
TEST_F(StagingSshd, ALoginThatPrintsTextStillStagesAndSweeps) {
  // Confirms the premise first: even a command that prints nothing comes back with the greeting.
  ASSERT_EQ(sshd().on_host("tw-chatty", {"true"}).stdout, "WELCOME\n");
  auto result = stage("tw-chatty");
  ASSERT_TRUE(std::holds_alternative<Staged>(result.value)) << stage_log_line("tw-chatty", result);
  const auto& staged = std::get<Staged>(result.value);
  EXPECT_EQ(staged.verify, core::StageVerify::Sha256);
  EXPECT_EQ(read_file(staged.remote_paths.at(0)), kPng);
  ASSERT_TRUE(staged.request_path);
  EXPECT_THAT(read_file(*staged.request_path), ::testing::HasSubstr(staged.remote_paths.at(1)));

  auto outcome = sweep("tw-chatty", 7, index_.get(), cm_dir_, *masters_, 0, runner());
  ASSERT_TRUE(std::holds_alternative<SweepOutcome::Swept>(outcome.value))
      << sweep_log_line("tw-chatty", outcome);
  // The new folder survives: at time 0 its index entry from time 100 has an age of -100 seconds,
  // and on the host it was only just made.
  EXPECT_EQ(std::get<SweepOutcome::Swept>(outcome.value).counts.dirs, 1u);
}

}  // namespace
}  // namespace tarnwick::transports::ssh
