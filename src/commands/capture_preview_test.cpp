// get_capture_preview through the application's dispatcher over a real capture store,
// with images the tests make: PNG, JPEG and TIFF written by the real libraries, and
// one-page PDFs written by hand with a chosen UserUnit.

#include "src/commands/capture_preview.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/image/image_codec.hpp"
#include "src/capture/image_fixtures.hpp"
#include "src/commands/drop_command_desk.hpp"
#include "support/base64.hpp"

namespace tarnwick::commands {
namespace {

using platform::window_shell::InvokeResult;
using testing::DeskOptions;
using testing::DropCommandDesk;
using testing::rejected;

constexpr std::string_view kPreviewAction =
    "Continue only if you recognize the capture from the other Drop details; otherwise leave "
    "the current choice.";

shell::AppError preview_error(std::string message) {
  return {shell::AppErrorCategory::Capture, std::move(message), std::string(kPreviewAction)};
}
shell::AppError not_shown(std::string detail) {
  return preview_error("Tarnwick could not read the capture to show it: " + detail + ".");
}
const char* const kNotReadable = "the capture file is not a readable PNG, JPEG, TIFF, or PDF";

// A one-page PDF with a 612 x 792 media box; `user_unit` is the page's UserUnit entry
// ("" for none). The page's lower-left quarter is blue.
std::string one_page_pdf(const std::string& user_unit) {
  const std::string content = "0 0 1 rg 0 0 306 396 re f";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + user_unit +
          " /Resources << >> /Contents 4 0 R >>",
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size() + 1, content),
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = pdf.size();
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                     objects.size() + 1, xref);
  return pdf;
}

// Only the header of a PNG of that size: enough for the checks made before decoding.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  std::string png = capture::testing::make_png(1, 1);
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
    png[20 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
  }
  return png;
}

// A capture in the store whose file holds `bytes`.
std::string capture_holding(DropCommandDesk& desk, const std::string& bytes) {
  const std::string id = desk.add_capture();
  std::ofstream(desk.capture_path(id), std::ios::binary | std::ios::trunc) << bytes;
  return id;
}

InvokeResult preview_of(DropCommandDesk& desk, const std::string& id) {
  return desk.call("get_capture_preview", support::Json::object({{"captureId", id}}));
}

std::string created_at_of(DropCommandDesk& desk, const std::string& id) {
  return desk.store().with_index([&](const std::vector<capture_store::CaptureRecord>& records) {
    for (const auto& record : records) {
      if (record.id == id) return record.created_at;
    }
    return std::string();
  });
}

TEST(GetCapturePreview, SendsWhatAPageCanShow) {
  struct Case {
    const char* why;
    std::string bytes;
    std::string media_type;
    std::uint32_t width;
    std::uint32_t height;
    bool unchanged;  // the file's own bytes are sent
  };
  const Case cases[] = {
      {"a PNG as it is", capture::testing::make_png(5, 3), "image/png", 5, 3, true},
      {"a JPEG as it is", capture::testing::make_jpeg(7, 4), "image/jpeg", 7, 4, true},
      {"a TIFF rendered to PNG",
       capture::testing::make_tiff(6, 2, capture::testing::ByteOrder::Little), "image/png", 6, 2,
       false},
      {"a PDF page without UserUnit at its point size", one_page_pdf(""), "image/png", 612, 792,
       false},
      {"a PDF page scaled by its UserUnit", one_page_pdf("/UserUnit 2"), "image/png", 1224, 1584,
       false},
      // Exactly the pixel limit.
      {"a PNG of 16384 x 2048", capture::testing::make_png(16384, 2048), "image/png", 16384, 2048,
       true},
  };
  DropCommandDesk desk;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    const std::string id = capture_holding(desk, row.bytes);
    const InvokeResult reply = preview_of(desk, id);
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    const support::Json& preview = reply.value;
    std::vector<std::string> keys;
    for (const auto& item : preview.items()) keys.push_back(item.key());
    EXPECT_THAT(keys,
                ::testing::ElementsAre("bytesBase64", "createdAt", "mediaType", "width", "height"));
    EXPECT_EQ(preview["createdAt"], created_at_of(desk, id));
    EXPECT_EQ(preview["mediaType"], row.media_type);
    EXPECT_EQ(preview["width"], row.width);
    EXPECT_EQ(preview["height"], row.height);
    if (row.unchanged) {
      EXPECT_EQ(preview["bytesBase64"], support::encode_base64(row.bytes));
    }
  }
}

// The rendering is of the page as it looks: blue in the lower-left quarter, white above.
TEST(GetCapturePreview, APdfPageRendersRightWayUp) {
  const std::string pdf = one_page_pdf("");
  const auto prepared = capture_preview::display_ready_image(pdf);
  ASSERT_TRUE(prepared.has_value());
  const auto image = platform::image::decode_png(prepared->bytes);
  ASSERT_TRUE(image.has_value());
  auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image->pixels.data() + (std::size_t{y} * image->width + x) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(10, 780), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(600, 10), (std::vector<int>{255, 255, 255, 255}));
}

TEST(GetCapturePreview, RefusesWhatCannotBeShown) {
  std::string cut_png = capture::testing::make_png(4, 4);
  cut_png.resize(cut_png.size() - 12);  // no IEND
  std::string cut_jpeg = capture::testing::make_jpeg(4, 4);
  cut_jpeg.resize(cut_jpeg.size() - 2);  // no FF D9
  struct Case {
    const char* why;
    std::string bytes;
  };
  const Case cases[] = {
      // 12240 x 15840 is 193,881,600 pixels.
      {"a PDF page with UserUnit 20", one_page_pdf("/UserUnit 20")},
      {"a PDF page with UserUnit 0", one_page_pdf("/UserUnit 0")},
      {"a PDF page with a negative UserUnit", one_page_pdf("/UserUnit -1")},
      {"a PDF page whose UserUnit is a name", one_page_pdf("/UserUnit /Big")},
      {"a PDF page with UserUnit 80000", one_page_pdf("/UserUnit 80000")},
      {"a PDF cut short", one_page_pdf("").substr(0, 200)},
      {"a PNG without IEND", cut_png},
      {"a JPEG without its end marker", cut_jpeg},
      {"a GIF", "GIF89a\x01\x00\x01\x00"},
      {"an empty file", ""},
  };
  DropCommandDesk desk;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    const std::string id = capture_holding(desk, row.bytes);
    EXPECT_EQ(preview_of(desk, id), rejected(not_shown(kNotReadable)));
  }
}

// An image over the size limits (a screenshot of a very large display, say) is refused a
// preview with the reason, as an import of it would be, before anything is decoded.
TEST(GetCapturePreview, SaysWhenTheImageIsTooLargeToShow) {
  struct Case {
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {capture::testing::make_png(16385, 10),
       "the image has a side longer than 16,384 pixels (16385 × 10)"},
      {png_header_only(20000, 20000),
       "the image has a side longer than 16,384 pixels (20000 × 20000)"},
      // 64,000,000 pixels.
      {png_header_only(8000, 8000),
       "the image's 8000 × 8000 pixels would exceed the 128 MiB decoded-image limit"},
  };
  DropCommandDesk desk;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.reason);
    const std::string id = capture_holding(desk, row.bytes);
    EXPECT_EQ(
        preview_of(desk, id),
        rejected(preview_error(std::string("Tarnwick cannot show a preview of this capture: ") +
                               row.reason + ".")));
  }
}

TEST(GetCapturePreview, ALookupOrReadThatFailsSaysWhich) {
  DeskOptions options;
  options.startup_sweep = false;  // it would drop the record whose file this test removes
  DropCommandDesk desk(options);
  EXPECT_EQ(preview_of(desk, "cap-0123456789abcdef"),
            rejected(not_shown("the capture is no longer in Tarnwick's index")));

  const std::string deleted = desk.add_capture();
  std::filesystem::remove(desk.capture_path(deleted));
  EXPECT_EQ(preview_of(desk, deleted),
            rejected(preview_error("Tarnwick could not show a preview because the capture file "
                                   "is no longer available.")));

  // Sparse, so nothing but the size is there to read.
  const std::string large = desk.add_capture();
  std::filesystem::resize_file(desk.capture_path(large), 67'108'865);
  EXPECT_EQ(preview_of(desk, large), rejected(not_shown("the capture file could not be read")));
  // A failed preview leaves the record and its file as they were.
  EXPECT_EQ(std::filesystem::file_size(desk.capture_path(large)), 67'108'865u);
}

}  // namespace
}  // namespace tarnwick::commands
