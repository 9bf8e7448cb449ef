// Windows: Winsock's declarations for resolving and connecting (getaddrinfo, sockets).
#pragma once

#include "WindowsApi_win32.h"

#include <ws2tcpip.h>
