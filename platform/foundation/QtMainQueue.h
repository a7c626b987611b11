// Runs the main queue from a Qt event loop.
//
//   QGuiApplication app(argc, argv);
//   Dispatch_attachToQtEventLoop();   // on the main thread, after the application object exists
//   app.exec();                       // main-queue blocks now run between Qt events
//
// Blocks queued from any thread wake the loop through a queued call; under
// the virtual clock tests still run the queue with Clock::advance /
// Clock::runUntilIdle. Detach before the application object goes away.
#pragma once

void Dispatch_attachToQtEventLoop();
void Dispatch_detachFromQtEventLoop();
