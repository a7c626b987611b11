// The display window that UIApplicationMain shows, for tests that feed it
// Qt events (mouse, wheel, keys, input-method text) as a person would.
//
//   auto w = UIDisplay_makeWindow();
//   QInputMethodEvent ime; ime.setCommitString(QStringLiteral("证件照"));
//   QCoreApplication::sendEvent(w.get(), &ime);   // typed into the first responder
#pragma once

#include <memory>

class QWindow;

std::unique_ptr<QWindow> UIDisplay_makeWindow();
