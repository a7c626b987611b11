// Test support for everything built on the foundation layer.
//
//   class MyTest : public ::testing::Test {
//     void SetUp() override { Foundation_resetForTests(); }   // virtual clock at 0, fresh
//   };                                                       // singletons, empty temp app home
//
// Foundation_resetForTests() waits for the worker queues, drops queued main
// blocks and timers, switches to the virtual clock, points the app home at a
// new empty temporary folder (removed at the next reset and when the program
// exits), forgets the main bundle (so KALMORA_BUNDLE / the build tree is read
// again) and resets the notification centre, user defaults and loggers.
#pragma once

#include <string>

// Answers the new app home.
std::string Foundation_resetForTests();

// Removes this process's app home now: for a process that ends without
// running its exit handlers (std::_Exit).
void Foundation_removeTestHome();
