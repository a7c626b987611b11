// Byte helpers: JSON, CRC-32, MD5. The lower-case hexadecimal form of the
// bytes is the platform's NSData_hexString.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

// Nothing when the bytes are not JSON.
std::optional<Value> NSData_JSONValue(const NSData& data);
// zlib CRC-32 as "%lx" (lower case, no leading zeros).
std::string NSData_crc32(const NSData& data);
// MD5 of every byte as 32 upper-case hexadecimal digits.
std::string NSData_md5(const NSData& data);
