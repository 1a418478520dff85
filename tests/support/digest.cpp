/*
 * Hashes bytes with OpenSSL's one-shot EVP_Digest and turns the raw digest into text for tests, as
 * base64 or as lower-case hex.
 */
#include "support/digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace sedorin::testing_support {
namespace {

std::string digest(std::string_view data, const EVP_MD* kind) {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), bytes, &length, kind, nullptr) != 1) {
    throw std::runtime_error("EVP_Digest failed");
  }
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

std::string sha256_base64(std::string_view data) {
  const std::string bytes = digest(data, EVP_sha256());
  // Room for four characters per three bytes, rounded up, plus the terminator EVP_EncodeBlock
  // writes: 32 SHA-256 bytes give 45, and the resize then keeps the 44 characters written.
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  encoded.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()))));
  return encoded;
}

std::string sha384_hex(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : digest(text, EVP_sha384())) {
    // High nibble first, so byte 0x3a becomes "3a".
    hex += kHex[c >> 4];
    hex += kHex[c & 0xf];
  }
  return hex;
}

}  // namespace sedorin::testing_support
