// Where the program gives the pre-edit screen its way on to the edit screen
// (app/screens/KVREditScreenFactory.h).
#pragma once

// Installs the edit screen's factory; called once at launch.
void KVREditScreenWiring_install();
