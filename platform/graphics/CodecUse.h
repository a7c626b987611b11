// Internal: for the platform's own uses of Qt's image readers and writers.
#pragma once

#include "platform/foundation/ExitGate.h"

namespace gfx {
// Closed as the process exits, when Qt's statics are about to go.
ExitGate& codecGate();
// Once a QGuiApplication exists: makes the painter's and the text's statics
// now, so that they are destroyed only after the gate has closed at exit.
void keepPaintingStaticsPastTheGate();

// Held around every use of Qt's image readers and writers and of its
// painter, which a worker may still make as the process exits: false once the exit has begun, when
// the use must fail instead.
class CodecUse : public ExitGate::Use {
 public:
  CodecUse() : ExitGate::Use(codecGate()) {}
};
}  // namespace gfx
