// The entry's look for an X display before Qt starts: Qt's X11 plugin ends
// the program through abort() when it cannot connect, which reads as a crash.
//
//   const std::string problem = displayProblem(argc, argv);
//   if (!problem.empty()) { std::fprintf(stderr, "%s\n", problem.c_str()); return 1; }
#pragma once

#include <string>

// The platform plugin Qt will load: -platform (or --platform), else
// QT_QPA_PLATFORM, else xcb. "" when Qt may choose for itself (a Wayland
// session) or is given a list to fall back along.
std::string qtPlatformPluginName(int argc, char** argv);

// "" when that plugin is not xcb or the X display (-display, else DISPLAY)
// opens; otherwise the one line to print.
std::string displayProblem(int argc, char** argv);
