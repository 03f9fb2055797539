/*
 * Reads the first page's box and unit with qpdf, and in a separate step draws that page with
 * poppler and passes the pixels to encode_png. The page description from the first step goes into
 * the second, which compares it with poppler's own view of the box before drawing. A qpdf
 * exception or a failed check on the rendering gives an empty result. The state shared between
 * calls is poppler's message hook.
 */
#include "platform/image/pdf_page.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "platform/image/image_codec.hpp"

namespace tarnwick::platform::image {
namespace {

void ignore_poppler_message(const std::string&, void*) {}

// Poppler's message hook is process-wide; set it once.
void silence_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(ignore_poppler_message, nullptr); });
}

bool same_extent(double a, double b) { return std::fabs(std::fabs(a) - std::fabs(b)) < 1e-3; }

}  // namespace

double PdfFirstPage::width() const { return std::fabs(x1 - x0); }
double PdfFirstPage::height() const { return std::fabs(y1 - y0); }

std::optional<PdfFirstPage> read_pdf_first_page(std::string_view bytes) {
  try {
    QPDF pdf;
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    pdf.setLogger(logger);
    pdf.setSuppressWarnings(true);
    // A damaged file is refused rather than reconstructed.
    pdf.setAttemptRecovery(false);
    // qpdf reads from this buffer instead of copying it, so it has to stay alive while the pages
    // are examined.
    const std::string data(bytes);
    pdf.processMemoryFile("capture", data.data(), data.size());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.empty()) return std::nullopt;
    QPDFObjectHandle box = pages.front().getMediaBox();
    if (!box.isRectangle()) return std::nullopt;
    const QPDFObjectHandle::Rectangle corners = box.getArrayAsRectangle();
    PdfFirstPage page{corners.llx, corners.lly, corners.urx, corners.ury};
    // A media box may be inherited from the page tree, but UserUnit belongs to the page itself, so
    // its own dictionary is asked. A missing key reads as null and becomes Absent.
    QPDFObjectHandle unit = pages.front().getObjectHandle().getKey("/UserUnit");
    if (unit.isNull()) {
      page.user_unit = PdfFirstPage::UserUnit::Absent;
    } else if (unit.isNumber()) {
      page.user_unit = PdfFirstPage::UserUnit::Number;
      page.unit = unit.getNumericValue();
    } else {
      page.user_unit = PdfFirstPage::UserUnit::NotANumber;
    }
    return page;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> render_pdf_first_page(std::string_view bytes, const PdfFirstPage& page,
                                                 std::uint32_t width, std::uint32_t height) {
  // Poppler takes the length as an int, which a larger size would not fit.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX) || width == 0 || height == 0) {
    return std::nullopt;
  }
  silence_poppler();
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document || document->is_locked() || document->pages() < 1) return std::nullopt;
  std::unique_ptr<poppler::page> first(document->create_page(0));
  if (!first) return std::nullopt;
  // Poppler allocates the page's bitmap from its own reading of the box: render only
  // when that reading is the box the sizes were checked against.
  const poppler::rectf box = first->page_rect(poppler::media_box);
  if (!same_extent(box.width(), page.width()) || !same_extent(box.height(), page.height())) {
    return std::nullopt;
  }
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_argb32);
  // A point is 1/72 inch, so this is the resolution that makes the page fill the width: 612 points
  // at 1224 pixels needs 144 dpi. The two axes are scaled separately, so other proportions stretch
  // the page. The page's unit plays no part.
  const double xres = 72.0 * width / page.width();
  const double yres = 72.0 * height / page.height();
  const poppler::image rendered = renderer.render_page(
      first.get(), xres, yres, 0, 0, static_cast<int>(width), static_cast<int>(height));
  // The copy below indexes four bytes a pixel over the full width and height, so another size or
  // format must stop here.
  if (!rendered.is_valid() || rendered.width() != static_cast<int>(width) ||
      rendered.height() != static_cast<int>(height) ||
      rendered.format() != poppler::image::format_argb32) {
    return std::nullopt;
  }
  // Poppler's ARGB32 is a native-endian 32-bit word per pixel: B, G, R, A in memory here.
  Rgba rgba{width, height, {}};
  // Widened before multiplying: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits.
  rgba.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  const char* data = rendered.const_data();
  for (std::uint32_t row = 0; row < height; ++row) {
    // Source rows may be padded, so they are stepped by bytes_per_row, while output rows are
    // packed at four bytes a pixel.
    const auto* in = reinterpret_cast<const std::uint8_t*>(data + static_cast<std::size_t>(row) *
                                                                      rendered.bytes_per_row());
    std::uint8_t* out = rgba.pixels.data() + static_cast<std::size_t>(row) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      out[4 * x] = in[4 * x + 2];
      out[4 * x + 1] = in[4 * x + 1];
      out[4 * x + 2] = in[4 * x];
      out[4 * x + 3] = in[4 * x + 3];
    }
  }
  return encode_png(rgba);
}

}  // namespace tarnwick::platform::image
