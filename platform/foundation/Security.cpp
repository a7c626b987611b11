/*
 * Computes MD5 digests with Qt's hasher and fills buffers with random bytes from the kernel,
 * looping where one call may not cover the whole length.
 */
#include "platform/foundation/Security.h"

#include "platform/foundation/NSData.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cerrno>
#include <cstring>

#include <sys/random.h>

unsigned char* CC_MD5(const void* data, size_t len, unsigned char* md) {
  QCryptographicHash h(QCryptographicHash::Md5);
  const char* p = static_cast<const char*>(data);
  // addData takes at most an int's worth of bytes at a time.
  while (len > 0) {
    // Pieces of 1 GiB, so 3 GiB takes three rounds; a zero length skips the loop and gives the
    // digest of no bytes.
    qsizetype n = qsizetype(len > (1u << 30) ? (1u << 30) : len);
    h.addData(QByteArrayView(p, n));
    p += n;
    len -= size_t(n);
  }
  QByteArray r = h.result();
  std::memcpy(md, r.constData(), CC_MD5_DIGEST_LENGTH);
  return md;
}

std::string MD5_hexString(const void* data, size_t len, bool upperCase) {
  unsigned char d[CC_MD5_DIGEST_LENGTH];
  CC_MD5(data, len, d);
  return NSData_hexString(d, sizeof d, upperCase);
}

int SecRandomCopyBytes(SecRandomRef, size_t count, void* bytes) {
  auto* p = static_cast<unsigned char*>(bytes);
  while (count > 0) {
    ssize_t n = ::getrandom(p, count, 0);
    if (n < 0) {
      // An interrupted call is simply repeated; a short count moves the pointer on and the loop
      // asks for the rest.
      if (errno == EINTR) continue;
      return -1;
    }
    p += n;
    count -= size_t(n);
  }
  return errSecSuccess;
}
