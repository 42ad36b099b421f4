// The secrets of the accounts: argon2id password hashes, random tokens and
// the hashes by which tokens are looked up (libsodium).
#pragma once

#include <string>
#include <string_view>

namespace kvpl3::web {

// The longest password accepted, in bytes.
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// Makes libsodium ready (once per process; thread-safe). Throws
// std::runtime_error when it cannot be.
void prepareSodium();

// The password's argon2id hash in the self-describing text form (the
// salt and the cost are part of it). Throws std::runtime_error when the
// memory for it cannot be had.
std::string hashPassword(std::string_view password);
// True when the password is the one the hash was made from.
bool verifyPassword(const std::string& hash, std::string_view password);

// 32 random bytes as 64 hexadecimal digits.
std::string randomToken();
// The hash a token is looked up by (BLAKE2b-256, hexadecimal).
std::string tokenDigest(std::string_view token);

}  // namespace kvpl3::web
