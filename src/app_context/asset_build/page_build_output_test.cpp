// The build step's reading of a page build: sorted order, the stamp, hidden files, and
// the refusal of inline script or style and of pages naming files the build lacks.
#include "src/app_context/asset_build/page_build_output.hpp"

#include <gtest/gtest.h>

#include "src/app_context/asset_build/asset_table_source.hpp"
#include "src/app_context/asset_build/page_html.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::app_context {
namespace {

// The leading dot matters: read_page_build leaves out hidden names, so the stamp does not turn up
// among the files.
constexpr const char* kStamp = ".page-build-complete";

std::string page_with(const std::string& head, const std::string& body = "") {
  return "<!doctype html><html><head><meta charset=\"utf-8\">" + head + "</head><body>" + body +
         "</body></html>";
}

TEST(PageBuildOutput, ReadsEveryFileInSortedPathOrderWithoutHiddenOnes) {
  support::TestFolder folder;
  // Written out of order: the order of the table must not depend on the file system's.
  folder.write("zeta.html", page_with(""));
  folder.write("assets/b.js", "b");
  folder.write("index.html", page_with("<script type=\"module\" src=\"/assets/b.js\"></script>"));
  folder.write("assets/a.js", "a");
  folder.write("spikes/x/index.html", page_with(""));
  // Hidden by its folder's name; the file's own name has no dot.
  folder.write(".cache/left-over.js", "x");
  folder.write(kStamp);
  auto files = read_page_build(folder.path(), kStamp);
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> paths;
  for (const auto& file : *files) paths.push_back(file.path);
  // Neither the stamp nor the file under .cache is listed, and the order is that of whole path
  // strings, with the nested page before /zeta.html.
  EXPECT_EQ(paths, (std::vector<std::string>{"/assets/a.js", "/assets/b.js", "/index.html",
                                             "/spikes/x/index.html", "/zeta.html"}));
  EXPECT_EQ((*files)[0].bytes, "a");
}

TEST(PageBuildOutput, AnUnfinishedBuildIsRefusedNamingTheStamp) {
  support::TestFolder folder;
  folder.write("index.html", page_with(""));
  auto files = read_page_build(folder.path(), kStamp);
  // Asserted because error() is read next, which needs a result that holds no files.
  ASSERT_FALSE(files);
  EXPECT_NE(files.error().find("no .page-build-complete"), std::string::npos) << files.error();
  // A folder that does not exist fails the same stamp test.
  EXPECT_FALSE(read_page_build(folder.path() / "absent", kStamp));
}

TEST(PageBuildOutput, RefusesInlineContentAndFilesThePageBuildDidNotEmit) {
  struct Case {
    const char* why;
    std::string page;
    const char* error;  // part of the refusal; empty when the page is fine
  };
  // Cases that put a fault elsewhere carry this good script along, so the fault is the one thing
  // to refuse.
  const std::string script = "<script type=\"module\" crossorigin src=\"/assets/a.js\"></script>";
  const Case cases[] = {
      {"a page as the page build writes it", page_with(script), ""},
      {"an address elsewhere is not a file of the build",
       page_with(script + "<link rel=\"icon\" href=\"data:,\">",
                 "<img src=\"https://example.invalid/x.png\">"),
       ""},
      {"a script with no file", page_with("<script>alert(1)</script>"), "an inline <script>"},
      {"a script with a file and code of its own",
       page_with("<script src=\"/assets/a.js\">alert(1)</script>"), "an inline <script>"},
      {"a style element", page_with(script + "<style>body{}</style>"), "a <style> element"},
      {"a style attribute", page_with(script, "<div style=\"color:red\"></div>"),
       "a style attribute on <div>"},
      {"an event handler", page_with(script, "<button onclick=\"go()\">Go</button>"),
       "an event-handler attribute onclick on <button>"},
      // The trap a missing file sets: the shell would answer it with index.html.
      {"a script the build did not emit", page_with("<script src=\"/assets/gone.js\"></script>"),
       "names /assets/gone.js"},
      {"a relative style sheet the build did not emit",
       page_with(script + "<link rel=\"stylesheet\" href=\"gone.css?v=2\">"), "names /gone.css"},
  };
  for (const Case& c : cases) {
    support::TestFolder folder;
    // Written for each case, so a page naming /assets/a.js is not refused for a missing file.
    folder.write("assets/a.js", "a");
    folder.write("index.html", c.page);
    folder.write(kStamp);
    auto files = read_page_build(folder.path(), kStamp);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(files) << c.why << ": " << files.error();
    } else {
      // A page accepted by mistake ends the test here, since there would be no error text to
      // search.
      ASSERT_FALSE(files) << c.why;
      EXPECT_NE(files.error().find(c.error), std::string::npos) << c.why << ": " << files.error();
      // The space after the name shows that the sentence opens with the whole path of the page.
      EXPECT_TRUE(files.error().starts_with("/index.html ")) << files.error();
    }
  }
}

TEST(PageBuildOutput, NamedFilesAreResolvedAgainstThePagesOwnFolder) {
  const PageHtml page = read_page_html(
      "/spikes/x/index.html",
      page_with(
          "<script src=\"app.js#top\"></script><link rel=\"stylesheet\" href=\"../../s.css\">",
          "<img src=\"/assets/i.png\"><img src=\"//cdn.invalid/y.png\">"));
  // The fragment is cut from app.js#top, and ../../s.css climbs from /spikes/x to the root. The
  // address with a host gives no entry, so four references yield three paths, in the order they
  // stand in the page.
  EXPECT_EQ(page.named_files,
            (std::vector<std::string>{"/spikes/x/app.js", "/s.css", "/assets/i.png"}));
  EXPECT_TRUE(page.inline_content.empty());
}

TEST(AssetTableSource, EscapesEveryByteAStringLiteralCouldMisread) {
  struct Case {
    std::string bytes;
    const char* literal;
  };
  // The escapes are octal codes: 042 is the double quote (34), 134 the backslash (92), 077 the
  // question mark (63) and 177 the byte 0x7f. The string that starts with a zero byte is given its
  // length of 3, since a plain literal would end at the zero and leave an empty string.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"\"quoted\" \\", "\\042quoted\\042 \\134"},
      // A digit after an escape must not become part of it.
      {std::string("\0"
                   "12",
                   3),
       "\\00012"},
      {"?\?=", "\\077\\077="},
      {"\n\x7f\xff", "\\012\\177\\377"},
  };
  for (const Case& c : cases) EXPECT_EQ(string_literal_body(c.bytes), c.literal) << c.literal;
}

}  // namespace
}  // namespace tarnwick::app_context
