/*
 * Turns resolved ssh configuration and known host keys into a short digest that can be compared
 * later. Data flows from identity_inputs_from, which picks and normalises the values, to
 * host_identity, which asks ssh-keygen about each known-hosts file in turn. parse_fingerprints
 * reads those answers, and identity_digest hashes the inputs and fingerprints together. No result
 * means that the identity is unknown, which callers must keep apart from a changed one.
 */
#include "src/transports/ssh/host_identity.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "src/transports/ssh/fnv1a.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::ssh {

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxKeygenBytes = 65536;

bool is_none(std::string_view word) { return support::ascii_lowercase(word) == "none"; }

// Maps an absent key and the word "none" in any case to the same empty text, so writing out the
// default does not change the digest.
std::string optional_value(const ConfigValues& values, std::string_view key) {
  auto entry = values.find(key);
  if (entry == values.end() || is_none(entry->second)) return {};
  return entry->second;
}

// Hashes the field's length as eight bytes, lowest first, and then its text. The prefix keeps
// neighbouring fields apart: "alice" then "10" would otherwise hash like "alic" then "e10". A
// length of 5 gives the bytes 5, 0, 0, 0, 0, 0, 0, 0, the same on any machine.
void add_field(Fnv1a64& digest, std::string_view field) {
  std::uint64_t length = field.size();
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  digest.add(std::string_view(bytes, sizeof bytes));
  digest.add(field);
}

}  // namespace

const std::vector<std::string_view>& identity_config_keys() {
  static const std::vector<std::string_view> kKeys = {"user",
                                                      "port",
                                                      "hostname",
                                                      "proxyjump",
                                                      "hostkeyalias",
                                                      "knownhostscommand",
                                                      "userknownhostsfile",
                                                      "globalknownhostsfile"};
  return kKeys;
}

std::optional<IdentityInputs> identity_inputs_from(const ConfigValues& values) {
  auto user = values.find("user");
  auto hostname = values.find("hostname");
  auto port = values.find("port");
  if (user == values.end() || hostname == values.end() || port == values.end()) {
    return std::nullopt;
  }
  auto text_of = [&](std::string_view key) {
    auto entry = values.find(key);
    return entry == values.end() ? std::string() : entry->second;
  };
  IdentityInputs inputs;
  inputs.user = user->second;
  inputs.hostname = hostname->second;
  inputs.port = port->second;
  inputs.proxyjump = optional_value(values, "proxyjump");
  inputs.hostkeyalias = optional_value(values, "hostkeyalias");
  inputs.known_hosts_files =
      parse_identity_inputs(text_of("userknownhostsfile"), text_of("globalknownhostsfile"));
  // Just the presence of a command is kept, as its keys cannot be looked up in files.
  inputs.known_hosts_command = !optional_value(values, "knownhostscommand").empty();
  return inputs;
}

std::vector<std::string> parse_identity_inputs(std::string_view user_known_hosts,
                                               std::string_view global_known_hosts) {
  std::vector<std::string> files;
  for (std::string_view value : {user_known_hosts, global_known_hosts}) {
    for (auto& word : support::white_space_words(support::to_valid_utf8(value))) {
      if (!is_none(word)) files.push_back(std::move(word));
    }
  }
  return files;
}

std::string known_hosts_lookup_name(const IdentityInputs& inputs) {
  const std::string& name = inputs.hostkeyalias.empty() ? inputs.hostname : inputs.hostkeyalias;
  // The port is compared as text, so "022" is not taken for the default and gives "[name]:022".
  if (inputs.port == "22") return name;
  return "[" + name + "]:" + inputs.port;
}

std::vector<std::string> parse_fingerprints(std::string_view output) {
  // Output past 64 KiB is ignored. The cut may fall inside a multi-byte character, so it is made
  // before the text is turned into valid UTF-8.
  std::string text = support::to_valid_utf8(output.substr(0, kMaxKeygenBytes));
  std::vector<std::string> fingerprints;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto cut = rest.find('\n');
    std::string_view line = rest.substr(0, cut);
    // A last line without a line feed has no cut position; the whole rest is then consumed, which
    // ends the loop.
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // ssh-keygen puts a "# Host ... found" line before its matches; indented comments are skipped
    // as well.
    if (support::trim_white_space_start(line).starts_with('#')) continue;
    for (auto& word : support::white_space_words(line)) {
      if (word.size() >= 7 && word.starts_with("SHA256:")) fingerprints.push_back(std::move(word));
    }
  }
  return fingerprints;
}

std::optional<std::string> identity_digest(const IdentityInputs& inputs,
                                           std::vector<std::string> fingerprints) {
  if (fingerprints.empty() || inputs.known_hosts_command) return std::nullopt;
  // Sorting and dropping duplicates makes the digest independent of the order of the files and of
  // a key listed in two of them: bbb, aaa, bbb becomes aaa, bbb. The vector is a by-value
  // parameter, so the caller's list is left alone.
  std::sort(fingerprints.begin(), fingerprints.end());
  fingerprints.erase(std::unique(fingerprints.begin(), fingerprints.end()), fingerprints.end());
  Fnv1a64 digest;
  // The order of these fields is part of the digest; changing it changes the identity of each
  // host.
  for (std::string_view field :
       {inputs.user, inputs.hostname, inputs.port, inputs.proxyjump, inputs.hostkeyalias}) {
    add_field(digest, field);
  }
  for (const auto& fingerprint : fingerprints) add_field(digest, fingerprint);
  return digest.hex();
}

std::optional<std::string> host_identity(const IdentityInputs& inputs, const SshRunner& run,
                                         const std::atomic<bool>* cancel) {
  // identity_digest would refuse this case too; returning here saves the ssh-keygen runs.
  if (inputs.known_hosts_command) return std::nullopt;
  std::string name = known_hosts_lookup_name(inputs);
  std::vector<std::string> fingerprints;
  for (const auto& file : inputs.known_hosts_files) {
    // The lookups run one after another, so three files can take up to about 9 seconds.
    exec::Bounded lookup =
        run(std::string(kSshKeygenProgram), {"-l", "-F", name, "-f", file}, 3s, cancel);
    // A failed lookup, on a missing file for example, adds nothing and does not stop the others.
    // If none finds a key, the empty list makes identity_digest return none.
    if (!lookup.succeeded()) continue;
    for (auto& fingerprint : parse_fingerprints(lookup.stdout)) {
      fingerprints.push_back(std::move(fingerprint));
    }
  }
  return identity_digest(inputs, std::move(fingerprints));
}

}  // namespace tarnwick::transports::ssh
