// A writer killed at random moments while saving a document over and over must always
// leave the document readable as one of the two contents it alternates between.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "src/persistence/atomic_write.hpp"
#include "src/persistence/remote_staging_index.hpp"
#include "src/persistence/test_data_dir.hpp"
#include "src/persistence/versioned_document.hpp"

namespace tarnwick::persistence {
namespace {

using namespace std::chrono_literals;
using testing::TestDataDir;

// A few hundred kilobytes, so that a kill often lands inside a write.
RemoteStagingIndex big_index(char tag) {
  RemoteStagingIndex index;
  for (int host = 0; host < 40; ++host) {
    auto& entries = index.hosts["host-" + std::to_string(host)];
    for (int i = 0; i < 100; ++i) entries.push_back({std::string(20, tag), i});
  }
  return index;
}

TEST(AtomicWriteCrashTest, AKilledWriterLeavesTheOldOrTheNewDocument) {
  TestDataDir data;
  const RemoteStagingIndex first = big_index('a');
  const RemoteStagingIndex second = big_index('b');
  ASSERT_TRUE(atomic_write::save<RemoteStagingIndexFile>(data.dir(), first, DirectoryFlush::Flush));

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 20000);
  const auto give_up = std::chrono::steady_clock::now() + 2s;
  int rounds = 0;
  while (rounds < 100 && std::chrono::steady_clock::now() < give_up) {
    ++rounds;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (bool use_second = true;; use_second = !use_second) {
        (void)atomic_write::save<RemoteStagingIndexFile>(data.dir(), use_second ? second : first,
                                                         DirectoryFlush::Flush);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    auto load = read::load<RemoteStagingIndexFile>(data.dir());
    ASSERT_TRUE(load) << load.error().display();
    ASSERT_EQ(load->status, LoadStatus::loaded()) << "round " << rounds;
    ASSERT_TRUE(load->document == first || load->document == second) << "round " << rounds;
  }
  EXPECT_GT(rounds, 5);
}

}  // namespace
}  // namespace tarnwick::persistence
