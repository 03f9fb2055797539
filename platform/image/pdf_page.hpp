#pragma once
// The first page of a PDF screenshot: its media box and UserUnit as the file states them
// (qpdf, which reads UserUnit), and a rendering of it at a chosen pixel size (poppler,
// through its page renderer, encoded as PNG). The bytes are outside data: the callers
// check every size before asking for a rendering, and neither library writes to
// standard error. Stateless; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform::image {

struct PdfFirstPage {
  // The media box's corners, in points, as written.
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  enum class UserUnit { Absent, Number, NotANumber };
  UserUnit user_unit = UserUnit::Absent;
  double unit = 1;  // Number only

  double width() const;   // absolute
  double height() const;  // absolute
};

// None when the bytes do not open as a PDF or it has no first page with a media box.
std::optional<PdfFirstPage> read_pdf_first_page(std::string_view bytes);

// A PNG of the first page at exactly `width` x `height` pixels; none when the renderer
// sees another media box than `page` (it sizes its bitmap before checking anything) or
// rendering fails.
std::optional<std::string> render_pdf_first_page(std::string_view bytes, const PdfFirstPage& page,
                                                 std::uint32_t width, std::uint32_t height);

}  // namespace tarnwick::platform::image
