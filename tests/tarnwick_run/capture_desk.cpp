#include "tests/tarnwick_run/capture_desk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

namespace tarnwick::testing {

using namespace std::chrono_literals;
using support::Json;

bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::map<std::string, std::string> window_urls(RunningProgram& program,
                                               const std::vector<std::string>& labels) {
  constexpr std::string_view kPrefix = "tarnwick: window ";
  std::map<std::string, std::string> urls;
  auto missing = [&] {
    return std::any_of(labels.begin(), labels.end(),
                       [&](const std::string& label) { return !urls.contains(label); });
  };
  while (missing()) {
    const auto lines = program.lines_until(kPrefix, kProgramWait);
    if (lines.empty() || !lines.back().starts_with(kPrefix)) break;
    const std::string rest = lines.back().substr(kPrefix.size());
    const auto blank = rest.find(' ');
    if (blank != std::string::npos) urls[rest.substr(0, blank)] = rest.substr(blank + 1);
  }
  std::erase_if(urls, [&](const auto& entry) {
    return std::find(labels.begin(), labels.end(), entry.first) == labels.end();
  });
  return urls;
}

Json page_snapshot(PageClient& page) {
  auto answer = page.invoke("get_snapshot", Json::object());
  EXPECT_TRUE(answer && (*answer)["ok"] == true) << (answer ? answer->dump() : "no reply");
  return answer && (*answer)["ok"] == true ? (*answer)["value"] : Json::object();
}

std::optional<Json> page_snapshot_when(PageClient& page,
                                       const std::function<bool(const Json&)>& holds) {
  std::optional<Json> seen;
  if (!eventually([&] { return holds(*(seen = page_snapshot(page))); })) return std::nullopt;
  return seen;
}

void start_capture(RunningProgram& program, PageClient& launcher,
                   const std::function<bool()>& tool_waits) {
  constexpr std::string_view kIgnored = "so this request was ignored";
  const auto until = std::chrono::steady_clock::now() + kProgramWait;
  while (std::chrono::steady_clock::now() < until) {
    const std::size_t ignored = program.stderr_count(kIgnored, 0ms);
    auto chosen = launcher.invoke("plugin:launcher|choose",
                                  Json{{"item", "tarnwick"}, {"row", "capture_and_drop"}});
    ASSERT_TRUE(chosen && (*chosen)["ok"] == true && (*chosen)["value"] == true)
        << (chosen ? chosen->dump() : "no reply");
    while (std::chrono::steady_clock::now() < until) {
      if (tool_waits()) return;
      if (program.stderr_count(kIgnored, 50ms) > ignored) break;
    }
  }
  FAIL() << "the area tool never waited for a selection";
}

std::vector<std::filesystem::path> stored_captures(const std::filesystem::path& cache_home) {
  const auto folder = cache_home / "tarnwick" / "captures";
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  }
  return files;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0) {
    return std::nullopt;
  }
  auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
  };
  return std::pair{word(16), word(20)};
}

}  // namespace tarnwick::testing
