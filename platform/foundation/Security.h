// Digests and secure random numbers, named as CommonCrypto and Security.
//
//   uint8_t d[CC_MD5_DIGEST_LENGTH]; CC_MD5(bytes.data(), bytes.size(), d);
//   std::string hex = MD5_hexString(bytes, /*upperCase=*/false);   // 32 digits
//   uint32_t r = arc4random_uniform(10);                           // glibc's, from <cstdlib>
//   SecRandomCopyBytes(kSecRandomDefault, n, buffer) == errSecSuccess
#pragma once

#include "platform/foundation/NSObject.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>  // arc4random, arc4random_uniform, arc4random_buf
#include <string>

inline constexpr int CC_MD5_DIGEST_LENGTH = 16;
// Writes the 16-byte digest of `len` bytes to `md` and answers `md`.
unsigned char* CC_MD5(const void* data, size_t len, unsigned char* md);
// Digest as hexadecimal text, "%02x" or "%02X" per byte.
std::string MD5_hexString(const void* data, size_t len, bool upperCase);
inline std::string MD5_hexString(const NSData& data, bool upperCase) { return MD5_hexString(data.data(), data.size(), upperCase); }
inline std::string MD5_hexString(const std::string& text, bool upperCase) { return MD5_hexString(text.data(), text.size(), upperCase); }

using SecRandomRef = const void*;
inline constexpr SecRandomRef kSecRandomDefault = nullptr;
inline constexpr int errSecSuccess = 0;
// Fills `bytes` from the kernel's random source; errSecSuccess or -1.
int SecRandomCopyBytes(SecRandomRef rnd, size_t count, void* bytes);
