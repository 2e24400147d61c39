// The launch sequence's attach point for the server selection and the main loop. This stand-in
// takes part only while their sources are not yet part of the executable (see CMakeLists.txt):
// the run then ends normally after the server choice is prepared.
#include "driver/MainLoop.h"

void RunMainLoop() {}
