/*
 * Reads an application bundle's version and build from its Info.plist and judges its scripting
 * definition against a fixed set of XPath queries. Both files pass through the same bounded read
 * before a parser sees them. The property list comes first, since it names the definition file,
 * and that name is checked before it becomes part of a path. Failures of any step collapse into
 * one code, while a readable definition that lacks the interface is a normal result with
 * native_api false.
 */
#include "src/transports/ghostty/bundle_metadata.hpp"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <memory>

#include "support/read_regular_file.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using support::unexpected;

// Each query must select exactly one node. The property queries repeat the conditions on the
// terminal class, so a matching property of another class does not count. Codes are compared
// literally, which is why 'ID  ' keeps its two trailing spaces. Further classes, properties or
// commands do not disturb the result.
constexpr const char* kNativeApiQueries[] = {
    "/dictionary/suite/class[@code='Gtrm' and @name='terminal']",
    "/dictionary/suite/class[@code='Gtrm' and @name='terminal']/property[@code='ID  ' and "
    "@type='text' and @access='r']",
    "/dictionary/suite/class[@code='Gtrm' and @name='terminal']/property[@code='pnam' and "
    "@type='text' and @access='r']",
    "/dictionary/suite/class[@code='Gtrm' and @name='terminal']/property[@code='Gwdr' and "
    "@type='text' and @access='r']",
    "/dictionary/suite/class[@code='Gtrm' and @name='terminal']/property[@code='Gtty' and "
    "@type='text' and @access='r']",
    "/dictionary/suite/class[@code='Gtrm' and @name='terminal']/property[@code='Gpid' and "
    "@type='integer' and @access='r']",
    "/dictionary/suite/"
    "command[@code='GhstInTx'][direct-parameter[@type='text']][parameter[@code='GItT' and "
    "@type='terminal']]",
    "/dictionary/suite/"
    "command[@code='GhstSKey'][direct-parameter[@type='text']][parameter[@code='GKeT' and "
    "@type='terminal']]",
    "/dictionary/suite/command[@code='GhstFcus'][direct-parameter[@type='specifier']]",
};

// These deleters tie libxml2's objects to unique_ptr, so that the early returns below free them.
struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XPathContextFree {
  void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

// A name inside Contents/Resources, never a path.
bool plain_definition_name(std::string_view name) {
  // ".sdef" has five characters, so a name of that length is the bare extension and is refused.
  // Without a slash among the allowed characters, the name cannot lead out of the Resources
  // folder: "../Ghostty.sdef" fails at its "/".
  if (name.size() <= 5 || !name.ends_with(".sdef")) return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

support::Result<platform::PropertyListDictionary, NativeCode> info_dictionary(
    const std::filesystem::path& bundle) {
  TW_ASSIGN_OR_RETURN(std::string bytes, read_metadata(bundle / "Contents" / "Info.plist"));
  auto plist = platform::read_property_list(bytes);
  // A property list may have another root, such as the array "( a, b )"; it parses, but has no
  // dictionary to give.
  if (!plist || plist->dictionary() == nullptr) return unexpected(kUnspecificFailure);
  return std::move(*plist->dictionary());
}

// Whether every query matches exactly one node; 0 when one cannot be evaluated.
support::Result<bool, NativeCode> declares_native_api(const std::string& definition) {
  // The document is declared before the XPath context that points into it, so the context is
  // destroyed first. The length fits an int because read_metadata lets at most 1'048'576 bytes
  // through.
  xmlInitParser();
  // No network, no external DTD or entity loading, no entity substitution.
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      xmlReadMemory(definition.data(), static_cast<int>(definition.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return unexpected(kUnspecificFailure);
  std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(doc.get()));
  if (!context) return unexpected(kUnspecificFailure);
  for (const char* query : kNativeApiQueries) {
    std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(query), context.get()));
    // A query that cannot be evaluated is an error, not a "no": false is kept for a definition
    // that was really examined.
    if (!result || result->type != XPATH_NODESET) return unexpected(kUnspecificFailure);
    // Two matches are as wrong as none, so a property declared twice gives false. The length macro
    // counts a null node set as 0.
    if (xmlXPathNodeSetGetLength(result->nodesetval) != 1) return false;
  }
  return true;
}

}  // namespace

support::Result<std::string, NativeCode> read_metadata(const std::filesystem::path& path) {
  // Asking for one byte beyond the bound makes an overlong file noticeable instead of silently
  // cut: 1'048'576 bytes pass, 1'048'577 are refused.
  auto bytes = support::read_regular_file(path, kMetadataBound + 1);
  if (!bytes || bytes->size() > kMetadataBound) return unexpected(kUnspecificFailure);
  return std::move(bytes).value();
}

support::Result<std::string, NativeCode> plist_string(
    const platform::PropertyListDictionary& dictionary, std::string_view key) {
  auto text = platform::dictionary_string(dictionary, key);
  if (!text) return unexpected(kUnspecificFailure);
  return std::string(*text);
}

support::Result<BundleMetadata, NativeCode> bundle_metadata(const std::filesystem::path& bundle) {
  TW_ASSIGN_OR_RETURN(auto info, info_dictionary(bundle));
  BundleMetadata metadata;
  TW_ASSIGN_OR_RETURN(metadata.version, plist_string(info, "CFBundleShortVersionString"));
  TW_ASSIGN_OR_RETURN(metadata.build, plist_string(info, "CFBundleVersion"));
  // Naming no definition is a success with native_api left false. Once one is named, a bad name or
  // an unreadable file fails the whole call, and the version and build already read are dropped
  // with it.
  if (info.find("OSAScriptingDefinition") == info.end()) return metadata;
  TW_ASSIGN_OR_RETURN(std::string name, plist_string(info, "OSAScriptingDefinition"));
  if (!plain_definition_name(name)) return unexpected(kUnspecificFailure);
  TW_ASSIGN_OR_RETURN(std::string definition,
                      read_metadata(bundle / "Contents" / "Resources" / name));
  TW_ASSIGN_OR_RETURN(metadata.native_api, declares_native_api(definition));
  return metadata;
}

// Goes to the property list directly and not through bundle_metadata, so a missing build or a
// broken scripting definition does not hide the version.
std::optional<std::string> bundle_short_version(const std::filesystem::path& bundle) {
  auto info = info_dictionary(bundle);
  if (!info) return std::nullopt;
  auto version = plist_string(*info, "CFBundleShortVersionString");
  if (!version) return std::nullopt;
  return std::move(version).value();
}

}  // namespace tarnwick::transports::ghostty
