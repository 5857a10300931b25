#pragma once
// The program entry of a server: reads the command line, checks the application's set-up and
// runs the console, in a window when one can be opened, else in the terminal.
#include <functional>
#include <string>

#include "KXConsole.h"

// A window front-end: runs the console in a window until it is closed and returns the exit
// code, or returns -1 with AWhyNot set when no window can be created here (nothing started).
using TKXWindowFrontEnd =
    std::function<int(int argc, char** argv, const TKXConsoleOptions& AOptions, std::string& AWhyNot)>;

// The program's front-end choice: the window when there is a display (DISPLAY or
// WAYLAND_DISPLAY), no --headless and a window front-end; otherwise, or when the window cannot
// be created, the terminal. Makes the script recorder the console offers.
int KXRunHost(int argc, char** argv, const TKXWindowFrontEnd& AWindow = nullptr);
