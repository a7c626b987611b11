/*
 * Gives byte buffers a JSON reading, a CRC-32 text and an MD5 text.
 */
#include "app/foundation/NSData+Kalmora.h"

#include "platform/foundation/Security.h"

#include <zlib.h>

#include <cstdio>

std::optional<Value> NSData_JSONValue(const NSData& data) { return NSJSONSerialization::JSONObjectWithData(data, 0); }

std::string NSData_crc32(const NSData& data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt; feed large data in pieces.
  size_t offset = 0;
  while (offset < data.size()) {
    // Each piece is at most 1 GiB, which fits uInt, and carries the checksum on, so 2.5 GiB takes
    // three pieces and gives the same result as one pass.
    uInt n = uInt(std::min<size_t>(data.size() - offset, 1u << 30));
    crc = crc32(crc, data.data() + offset, n);
    offset += n;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(crc));
  return buf;
}

std::string NSData_md5(const NSData& data) { return MD5_hexString(data, true); }
