/*
 * Wraps libsodium to hash and check passwords and to make and digest random tokens. The four
 * functions that hand out results call prepareSodium first, so callers need no setup order. Tokens
 * and digests both leave through hexOf, as 64 lowercase digits.
 */
#include "cli/web/auth/secrets.h"

#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace kvpl3::web {

namespace {

std::string hexOf(const unsigned char* bytes, std::size_t size) {
  // One byte more than the digits, because sodium_bin2hex also writes a closing zero: 32 bytes
  // need 65, cut back to 64 below.
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.resize(size * 2);
  return text;
}

}  // namespace

void prepareSodium() {
  static std::once_flag once;
  static bool ready = false;
  // sodium_init returns 1 when the library was already initialized, which counts as ready too.
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  if (!ready) throw std::runtime_error("no se pudo preparar la biblioteca criptográfica libsodium");
}

std::string hashPassword(std::string_view password) {
  prepareSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("no hay memoria suficiente para cifrar la clave");
  return hash;
}

bool verifyPassword(const std::string& hash, std::string_view password) {
  prepareSodium();
  if (password.size() > kMaxPasswordBytes) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string randomToken() {
  prepareSodium();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  std::string text = hexOf(bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return text;
}

std::string tokenDigest(std::string_view token) {
  prepareSodium();
  unsigned char digest[32];
  // No key is used, so the same token gives the same digest and can be looked up by it.
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return hexOf(digest, sizeof digest);
}

}  // namespace kvpl3::web
