#pragma once
// What one page of the page build names and holds, read with libxml2's HTML parser: the
// files it loads (scripts, style sheets, images) and any inline script or style, which
// the window shell's content-security policy would refuse. Used by the build step and
// its tests, one call at a time (libxml2 sets itself up on first use).

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::app_context {

struct PageHtml {
  // The paths of the files the page loads from its own server, resolved against the
  // page's own path ("/spikes/x/index.html" naming "app.js" gives "/spikes/x/app.js"),
  // without query or fragment; addresses with a scheme or a host are not among them.
  std::vector<std::string> named_files;
  // One description per inline script, style element, style attribute or event-handler
  // attribute, such as "an inline <script>" or "a style attribute on <div>".
  std::vector<std::string> inline_content;
};

// `page_path` is the page's own path with its leading "/".
PageHtml read_page_html(std::string_view page_path, std::string_view html);

}  // namespace tarnwick::app_context
