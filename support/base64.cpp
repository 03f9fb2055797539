#include "support/base64.hpp"

#include <openssl/evp.h>

namespace tarnwick::support {

std::string encode_base64(std::string_view bytes) {
  // Four characters for every three bytes begun, and the terminating NUL the library
  // writes.
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int written = ::EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

}  // namespace tarnwick::support
