// The build step that puts the page build into the executable: reads the page build's
// output folder, refuses pages with inline script or style or naming files the build did
// not emit, and writes the translation unit of the asset table (Brotli-compressed files
// and script hashes) together with a depfile that names the stamp file and every file
// read, so that the build runs this again after each page build.
//
//   generate_page_assets FOLDER STAMP FUNCTION OUTPUT.cpp OUTPUT.d
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/app_context/asset_build/asset_table_source.hpp"
#include "src/app_context/asset_build/page_build_output.hpp"

namespace {

// Spaces and the characters make treats specially are escaped in depfile paths.
std::string depfile_path(const std::filesystem::path& path) {
  std::string out;
  for (const char c : path.string()) {
    if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

// Writes beside the target and renames, so that a stopped build never leaves half a file.
bool write_file(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwick::app_context;
  if (argc != 6) {
    std::fprintf(stderr, "usage: generate_page_assets FOLDER STAMP FUNCTION OUTPUT.cpp OUTPUT.d\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  const std::string stamp = argv[2];
  const std::filesystem::path output = std::filesystem::absolute(argv[4]);
  auto files = read_page_build(folder, stamp);
  if (!files) {
    std::fprintf(stderr,
                 "tarnwick: %s.\ntarnwick: build the pages first: (cd web && npm ci && npm run "
                 "build), or run scripts/run or scripts/test, which do that before the C++ build\n",
                 files.error().c_str());
    return 1;
  }
  auto source = asset_table_source(*files, argv[3]);
  if (!source) {
    std::fprintf(stderr, "tarnwick: %s\n", source.error().c_str());
    return 1;
  }
  std::string depfile = depfile_path(output) + ": " + depfile_path(folder / stamp);
  for (const auto& file : *files) {
    depfile += " \\\n  " + depfile_path(folder / file.path.substr(1));
  }
  depfile += "\n";
  if (!write_file(argv[5], depfile) || !write_file(output, *source)) {
    std::fprintf(stderr, "tarnwick: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
