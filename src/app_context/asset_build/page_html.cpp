/*
 * Parses a page into a tree and walks it once, noting what it loads and what it holds inline. The
 * walk takes siblings in a loop and children by recursion, so both lists follow the order of the
 * page. References are turned into paths of the build or dropped when they lead elsewhere. Nothing
 * is refused here: the caller decides what the two lists mean.
 */
#include "src/app_context/asset_build/page_html.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

namespace tarnwick::app_context {
namespace {

struct DocumentFree {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

std::string_view name_of(const xmlChar* name) {
  return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
}

// xmlGetProp returns a copy that the caller has to free, so the text is taken over first. None
// means the attribute is absent; an empty value is an empty string.
std::optional<std::string> attribute(xmlNode* element, const char* name) {
  xmlChar* value = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

bool has_text(xmlNode* element) {
  for (xmlNode* child = element->children; child != nullptr; child = child->next) {
    // A child of another kind counts as content, while blank text does not.
    if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) return true;
    const std::string_view text = name_of(child->content);
    if (text.find_first_not_of(" \t\r\n\f") != std::string_view::npos) return true;
  }
  return false;
}

// The same-origin path a reference names, or none for an address elsewhere (a scheme
// such as "data:" or "https:", or "//host").
std::optional<std::string> resolved(std::string_view page_path, std::string_view reference) {
  reference = reference.substr(0, reference.find_first_of("?#"));
  if (reference.empty() || reference.starts_with("//")) return std::nullopt;
  const auto colon = reference.find(':');
  // A colon before the first slash ends a scheme: "data:," has no slash, so npos is larger than
  // the colon's 4. In "a/b:c" the slash comes first, and it stays a path.
  if (colon != std::string_view::npos && reference.find('/') > colon) return std::nullopt;
  std::filesystem::path path = reference.starts_with('/')
                                   ? std::filesystem::path(reference)
                                   : std::filesystem::path(page_path).parent_path() / reference;
  return path.lexically_normal().generic_string();
}

// The attribute of each element that names a file the page loads.
constexpr std::array<std::pair<std::string_view, const char*>, 6> kLoads = {{
    {"script", "src"},
    {"link", "href"},
    {"img", "src"},
    {"source", "src"},
    {"audio", "src"},
    {"video", "src"},
}};

void visit(xmlNode* node, std::string_view page_path, PageHtml& page) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string tag(name_of(node->name));
    // A script without src counts as inline even when empty; one with src counts when it also
    // holds code.
    if (tag == "script" && (!attribute(node, "src") || has_text(node))) {
      page.inline_content.push_back("an inline <script>");
    }
    if (tag == "style") page.inline_content.push_back("a <style> element");
    for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
      const std::string_view name = name_of(attr->name);
      if (name == "style") page.inline_content.push_back("a style attribute on <" + tag + ">");
      // An attribute named just "on" is too short to count as a handler.
      if (name.size() > 2 && name.starts_with("on")) {
        page.inline_content.push_back("an event-handler attribute " + std::string(name) + " on <" +
                                      tag + ">");
      }
    }
    for (const auto& [element, name] : kLoads) {
      if (tag != element) continue;
      if (auto reference = attribute(node, name)) {
        if (auto path = resolved(page_path, *reference)) page.named_files.push_back(*path);
      }
    }
    visit(node->children, page_path, page);
  }
}

}  // namespace

PageHtml read_page_html(std::string_view page_path, std::string_view html) {
  PageHtml page;
  // HTML_PARSE_NONET keeps the parser off the network. The size fits an int because
  // read_page_build refuses files over 64 MiB.
  std::unique_ptr<xmlDoc, DocumentFree> document(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                     HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
  if (document) visit(xmlDocGetRootElement(document.get()), page_path, page);
  return page;
}

}  // namespace tarnwick::app_context
