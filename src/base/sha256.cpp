#include "base/sha256.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace qp {
namespace {

// OpenSSL's one-shot SHA256() looks the algorithm up in its provider tables on every call, which
// costs more than hashing a small deck. The digest is looked up once and kept for the process;
// should the lookup fail, each call falls back to the one-shot form.
const EVP_MD* sha256_digest() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

}  // namespace

std::string sha256_hex(std::span<const uint8_t> bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  const EVP_MD* md = sha256_digest();
  if (md == nullptr || EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, md, nullptr) != 1) {
    SHA256(bytes.data(), bytes.size(), digest);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace qp
