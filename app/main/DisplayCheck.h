// The entry's look for a display before Qt starts: Qt ends the program
// through abort() when its platform plugin cannot connect, which reads as a
// crash.
//
//   const std::string problem = displayProblem(argc, argv);
//   if (!problem.empty()) { std::fprintf(stderr, "%s\n", problem.c_str()); return 1; }
#pragma once

#include <string>

// The platform plugin Qt will load: -platform (or --platform), else
// QT_QPA_PLATFORM, else xcb. "" when Qt may choose for itself (a Wayland
// session) or is given a list to fall back along.
std::string qtPlatformPluginName(int argc, char** argv);

// "" when the display Qt will connect to opens: the X display (-display,
// else DISPLAY) for xcb; for wayland its compositor's socket and the plugin;
// in a Wayland session either of the two, as Qt falls back from Wayland to
// xcb. Otherwise the one line to print. Other plugins are let be.
std::string displayProblem(int argc, char** argv);
