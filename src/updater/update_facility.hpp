#pragma once
// The update facility's check half: an `UpdaterBuilder` gathers the public key, the one
// channel endpoint (HTTPS only), the whole-request time-out and the client configurator;
// the built `Updater` fetches the channel manifest once per check and answers no update,
// a newer build's check result, or a failure whose text is for diagnostics only. The
// builder is used on one thread; a built Updater may check from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/https_client.hpp"
#include "src/updater/check_result.hpp"
#include "src/updater/rejected.hpp"

namespace tarnwick::updater {

// A manifest larger than this is a failed check, never read further.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

// Adjusts the client settings the facility chose before the client is made.
using ClientConfigurator =
    std::function<platform::HttpsClientSettings(platform::HttpsClientSettings)>;

class Updater {
 public:
  // One GET of the endpoint: none when the channel offers nothing newer than the running
  // version, the offered build otherwise. `stop` cancels the request at once.
  Verified<std::optional<CheckResult>> check(std::stop_token stop) const;

 private:
  friend class UpdaterBuilder;
  Updater() = default;

  std::shared_ptr<const platform::HttpsClient> client_;
  std::string endpoint_;
  std::string running_version_;
};

class UpdaterBuilder {
 public:
  explicit UpdaterBuilder(std::string running_version);

  UpdaterBuilder& public_key(std::string key);
  // False (and nothing kept) when any URL is not an absolute https URL.
  bool endpoints(const std::vector<std::string>& urls);
  UpdaterBuilder& timeout(std::chrono::milliseconds whole_request);
  UpdaterBuilder& no_proxy();
  UpdaterBuilder& client_configurator(ClientConfigurator configure);

  // Fails without exactly one endpoint, without a public key, or when the client the
  // settings describe cannot be made.
  Verified<Updater> build() const;

 private:
  std::string running_version_;
  std::string public_key_;
  std::vector<std::string> endpoints_;
  std::chrono::milliseconds timeout_{10'000};
  bool use_proxies_ = true;
  ClientConfigurator configure_;
};

}  // namespace tarnwick::updater
