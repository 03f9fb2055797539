#include "src/updater/archive_url.hpp"

#include <curl/curl.h>

#include <memory>

#include "support/text.hpp"

namespace tarnwick::updater {

namespace {

struct UrlHandleFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

// One part of the URL, or none when the URL has no such part. The default port of the
// scheme reads as none.
std::optional<std::string> url_part(CURLU* handle, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, CURLU_NO_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

}  // namespace

std::optional<ArchiveUrl> ArchiveUrl::parse(std::string_view text) {
  UrlHandle handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string copy(text);
  if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  ArchiveUrl url;
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  auto host = url_part(handle.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  url.scheme = support::ascii_lowercase(*scheme);
  url.host = support::ascii_lowercase(*host);
  // Written back so that the serialisation carries them in lower case too.
  if (curl_url_set(handle.get(), CURLUPART_SCHEME, url.scheme.c_str(), 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_HOST, url.host.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  url.user = url_part(handle.get(), CURLUPART_USER);
  url.password = url_part(handle.get(), CURLUPART_PASSWORD);
  url.port = url_part(handle.get(), CURLUPART_PORT);
  url.path = url_part(handle.get(), CURLUPART_PATH).value_or("/");
  url.query = url_part(handle.get(), CURLUPART_QUERY);
  url.fragment = url_part(handle.get(), CURLUPART_FRAGMENT);
  auto serialisation = url_part(handle.get(), CURLUPART_URL);
  if (!serialisation) return std::nullopt;
  url.serialisation = std::move(*serialisation);
  return url;
}

bool archive_url_allowed(const ArchiveUrl& url, std::string_view key,
                         const UpdateChannel& channel) {
  return url.scheme == "https" && url.host == channel.host && url.user.value_or("").empty() &&
         !url.password && !url.port && !url.query && !url.fragment &&
         url.path.size() == key.size() + 1 && url.path.starts_with('/') &&
         url.path.substr(1) == key && url.path.find('%') == std::string::npos;
}

}  // namespace tarnwick::updater
