#pragma once
// What a benchmark reads of the program it started: the files its standard output and
// error went to, and the address it printed for each of its windows.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tarnwick::bench {

// The whole of a file the program wrote, empty when there is none yet.
inline std::string read_output(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The address the program printed for the window `label`, once its whole line is out.
inline std::string printed_window_url(const std::string& output, const std::string& label) {
  const std::string prefix = "tarnwick: window " + label + " ";
  const auto at = output.find(prefix);
  if (at == std::string::npos) return "";
  const auto start = at + prefix.size();
  const auto end = output.find('\n', start);
  return end == std::string::npos ? "" : output.substr(start, end - start);
}

}  // namespace tarnwick::bench
