/*
 * Turns a class of ssh failure into the texts a user sees, a command to try in a terminal, and a
 * JSON name. Texts and names are looked up by the ordinal of the class, so the enum and both
 * arrays must keep the same order and length. Only the command depends on the alias, which is
 * quoted for the shell before it is put in.
 */
#include "core/model/remote_hosts/remote_failure_class.hpp"

#include "core/model/remote_hosts/shell_word.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

// The views point at string literals, so they stay valid for the whole run and can be handed out
// without copying.
struct Texts {
  std::string_view message;
  std::string_view user_action;
};

// In declaration order.
constexpr Texts kTexts[] = {
    {"Tarnwick could not start /usr/bin/ssh.",
     "Check that macOS OpenSSH is present, then check again."},
    {"SSH could not read the configuration for this alias.",
     "Run this command in Terminal to see the error."},
    {"The host did not answer in time.",
     "Check the network or VPN, then run this command in Terminal."},
    {"This host's key changed since you last connected, so Tarnwick did not connect.",
     "Run this command in Terminal and read SSH's warning before you trust the new key."},
    {"SSH does not know this host's key yet, so Tarnwick did not connect.",
     "Run this command in Terminal, check the fingerprint and accept it there, then check again."},
    {"SSH could not sign in without a password or passphrase prompt.",
     "Run this command in Terminal. If it asks for a passphrase, load the key into your SSH agent "
     "or set IdentityAgent in ~/.ssh/config; Tarnwick does not read your shell profile."},
    {"Tarnwick could not reach this host.",
     "Check the host name and your network, then run this command in Terminal."},
    {"SSH signed in, but the remote shell could not run a command.",
     "Run this command in Terminal and check the remote shell's startup files."},
    {"SSH could not connect to this host.", "Run this command in Terminal to see why."},
};

// The word goes into the command as it is, so the caller must have quoted it already. The first
// case needs no host at all. "ssh -G" prints the resolved configuration without connecting, and
// "true" does nothing on the host but succeed, which tests the remote shell alone.
std::string command_for(RemoteFailureClass failure, const std::string& word) {
  switch (failure) {
    case RemoteFailureClass::SshUnavailable:
      return "/usr/bin/ssh -V";
    case RemoteFailureClass::ConfigInvalid:
      return "ssh -G " + word;
    case RemoteFailureClass::RemoteShellUnusable:
      return "ssh " + word + " true";
    default:
      return "ssh " + word;
  }
}

}  // namespace

// The value must be a declared class, because its ordinal is used directly as the index.
std::string_view message_of(RemoteFailureClass failure) {
  return kTexts[static_cast<std::size_t>(failure)].message;
}

// The two texts are views of static data, while the command is a new string for each call. The
// alias "two words" becomes "ssh 'two words'".
RemoteFailureCopy copy(RemoteFailureClass failure, std::string_view alias) {
  const Texts& texts = kTexts[static_cast<std::size_t>(failure)];
  return RemoteFailureCopy{texts.message, texts.user_action,
                           command_for(failure, shell_word(alias))};
}

std::string_view json_name(RemoteFailureClass failure) {
  return kRemoteFailureClassNames[static_cast<std::size_t>(failure)];
}

support::Json to_json(RemoteFailureClass failure) { return std::string(json_name(failure)); }

support::JsonResult<RemoteFailureClass> read_remote_failure_class(const support::Json& value,
                                                                  const std::string& path) {
  // An unknown name returns the error from here. Otherwise the index is the position in the name
  // array, which equals the ordinal: "timedOut" is at 2, and so is TimedOut.
  TW_ASSIGN_OR_RETURN(std::size_t index, support::read_enum(value, path, kRemoteFailureClassNames));
  return static_cast<RemoteFailureClass>(index);
}

}  // namespace tarnwick::core
