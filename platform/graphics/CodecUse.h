// Internal: for the platform's own uses of Qt's image readers and writers.
#pragma once

namespace gfx {
// Held around every use of Qt's image readers and writers, which a worker
// may still make as the process exits: false once the exit has begun, when
// the use must fail instead, as Qt's statics are about to go.
class CodecUse {
 public:
  CodecUse();
  ~CodecUse();
  CodecUse(const CodecUse&) = delete;
  CodecUse& operator=(const CodecUse&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  bool ok_ = false;
};
}  // namespace gfx
