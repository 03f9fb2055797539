/*
 * Fetches a channel manifest over HTTPS and turns it into a check result. The builder collects
 * settings, and build() makes the client and fills an Updater with it, the endpoint and the
 * running version. The Updater's check() gathers the response body under a size limit and gives it
 * to read_manifest, which compares versions and picks the platform entry. The result also carries
 * the whole manifest, so that a later validation can compare its other fields.
 */
#include "src/updater/update_facility.hpp"

#include <utility>

#include "src/updater/archive_url.hpp"
#include "src/updater/install_environment.hpp"
#include "src/updater/sem_ver.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::updater {
namespace {

// The string at `key` of `object`, when `object` is an object holding a string there.
const std::string* string_member(const support::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  // The pointer refers to text inside the object, so it is good only while that object lives and
  // is left unchanged.
  return it->get_ptr<const std::string*>();
}

// The manifest's offer when it is newer than `running`; a refusal when it cannot be read.
Verified<std::optional<CheckResult>> read_manifest(std::string_view body,
                                                   std::string_view running) {
  auto parsed = support::parse_json(body);
  if (!parsed) return rejected("the manifest is not JSON");
  support::Json manifest = std::move(parsed).value();
  // This also refuses a manifest that is not an object, so the lookups below always work on one.
  const std::string* version = string_member(manifest, "version");
  if (version == nullptr) return rejected("the manifest has no version");
  auto offered = SemVer::parse(*version);
  auto current = SemVer::parse(running);
  if (!offered || !current) return rejected("a version is not a semantic version");
  // The comparison comes before the platform lookup: with 1.4.0 running and 1.4.0 offered the
  // answer is no update, even if the manifest has no usable platform entry.
  if (!(*offered > *current)) return std::optional<CheckResult>{};

  // Stays null when "platforms" is absent, is not an object or lacks the entry, so one refusal
  // covers all three.
  const support::Json* platform = nullptr;
  if (auto platforms = manifest.find("platforms");
      platforms != manifest.end() && platforms->is_object()) {
    if (auto entry = platforms->find("darwin-aarch64"); entry != platforms->end()) {
      platform = &*entry;
    }
  }
  if (platform == nullptr) return rejected("the manifest offers no darwin-aarch64 build");
  const std::string* url = string_member(*platform, "url");
  const std::string* signature = string_member(*platform, "signature");
  if (url == nullptr || signature == nullptr) return rejected("the platform entry is incomplete");
  auto archive_url = ArchiveUrl::parse(*url);
  if (!archive_url) return rejected("the archive URL does not parse");
  // The version and signature pointers lead into the manifest, so their texts are copied here
  // before the next line moves it away.
  CheckResult result{*version, std::move(*archive_url), *signature, {}};
  result.manifest = std::move(manifest);
  return std::optional<CheckResult>{std::move(result)};
}

}  // namespace

Verified<std::optional<CheckResult>> Updater::check(std::stop_token stop) const {
  long status = 0;
  bool too_large = false;
  std::string body;
  // Both callbacks write to the locals above by reference, and the verdicts are read from those
  // locals once send has returned.
  const platform::HttpsExchange exchange{[&](const platform::HttpsResponseHead& head) {
                                           status = head.status;
                                           return status >= 200 && status <= 299 && status != 204;
                                         },
                                         [&](std::string_view piece) {
                                           // The body never grows past the limit, so the
                                           // subtraction cannot wrap. With 1,048,000 bytes held, a
                                           // piece of 576 still fits and one of 577 is refused
                                           // whole.
                                           if (piece.size() > kMaxManifestBytes - body.size()) {
                                             too_large = true;
                                             return false;
                                           }
                                           body.append(piece);
                                           return true;
                                         }};
  const platform::HttpsRequest request{"GET", endpoint_, {{"Accept", "application/json"}}, {}};
  auto answer = client_->send(request, exchange, std::move(stop));
  if (!answer) return rejected(answer.error().message);
  // Tested before the range check because 204 lies within 200 to 299; its empty body would
  // otherwise reach read_manifest and be refused as not JSON.
  if (status == 204) return std::optional<CheckResult>{};
  if (status < 200 || status > 299) return rejected("status " + std::to_string(status));
  if (too_large) return rejected("the manifest is larger than 1 MiB");
  return read_manifest(body, running_version_);
}

UpdaterBuilder::UpdaterBuilder(std::string running_version)
    : running_version_(std::move(running_version)) {}

UpdaterBuilder& UpdaterBuilder::public_key(std::string key) {
  public_key_ = std::move(key);
  return *this;
}

bool UpdaterBuilder::endpoints(const std::vector<std::string>& urls) {
  for (const std::string& url : urls) {
    auto parsed = ArchiveUrl::parse(url);
    // The list is stored only after the whole loop has passed, so a refusal leaves an earlier list
    // in place. An empty list passes here and is refused by build().
    if (!parsed || parsed->scheme != "https") return false;
  }
  endpoints_ = urls;
  return true;
}

UpdaterBuilder& UpdaterBuilder::timeout(std::chrono::milliseconds whole_request) {
  timeout_ = whole_request;
  return *this;
}

UpdaterBuilder& UpdaterBuilder::no_proxy() {
  use_proxies_ = false;
  return *this;
}

UpdaterBuilder& UpdaterBuilder::client_configurator(ClientConfigurator configure) {
  configure_ = std::move(configure);
  return *this;
}

Verified<Updater> UpdaterBuilder::build() const {
  if (endpoints_.size() != 1 || public_key_.empty()) return rejected("incomplete updater");
  platform::HttpsClientSettings settings;
  settings.default_headers = {{"User-Agent", std::string(kUpdaterUserAgent)}};
  // The wait for the head and the whole exchange share one limit, so a slow head uses up the time
  // left for the body.
  settings.head_timeout = timeout_;
  settings.overall_timeout = timeout_;
  settings.use_proxies = use_proxies_;
  // Runs after the settings above are filled in, so the configurator can replace any of them, and
  // before the client is made, so its changes take effect.
  if (configure_) settings = configure_(std::move(settings));
  auto client = platform::make_https_client(std::move(settings));
  if (!client) return rejected(client.error());
  Updater updater;
  updater.client_ = std::move(client).value();
  updater.endpoint_ = endpoints_.front();
  updater.running_version_ = running_version_;
  return updater;
}

}  // namespace tarnwick::updater
