// <windows.h> as every part of the project includes it, from the serial library up to the
// tools and tests: without the parts we never use (WIN32_LEAN_AND_MEAN, which also leaves out
// the old <winsock.h> and the spooler's AddPrinter macro) and without the min and max macros
// (NOMINMAX; libstdc++ on mingw-w64 may have set it already). Winsock 2 is included after it
// where needed: with the old <winsock.h> left out, the order is free. Windows builds only;
// reached through the CMake target WindowsApi.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
