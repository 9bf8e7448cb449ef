// Linux: the system's declarations for resolving and connecting (getaddrinfo, sockets).
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
