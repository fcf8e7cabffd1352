// A small TCP transport between two processes of this machine, on port 9101
// of the loopback address 127.0.0.1 (IPv4), server side and client side. The
// functions return 0 for failure and print their few messages to standard
// output (the library writes no log); they keep no state and take no lock.
//
// Waiting budgets: a wait that finds nothing sleeps 50 microseconds and takes
// 50 off the budget; it stops when a failed try finds 50 or less left (a
// budget of 50 is one try, 200 is four).
//
// A write to a connection the peer has closed is sent with MSG_NOSIGNAL (the
// record layer does it), so it fails instead of raising SIGPIPE.
//
// Thread: any thread.
#pragma once

#include "frame/export.h"

constexpr unsigned short kSocketTransportPort = 9101;

// A server socket bound to 127.0.0.1:9101 (address reuse on), non-blocking and
// not yet listening; 0 when it cannot be made or bound (the port is taken).
NAX_EXPORT int CreateSocketServer();

// Listens on serverSocket (backlog 100) and accepts one client within the
// budget. The client's socket, switched to blocking mode; 0 when none came in
// time, or on failure with "*** Connection refused with errno=%d. ***\n"
// (listen failed) or "*** Accept failed with errno=%d. ***\n" printed.
NAX_EXPORT int WaitForClientConnection(int serverSocket, unsigned long budget);

// close(socket): 0, or -1 when close failed.
NAX_EXPORT int DisconnectServerSocket(int socket);

// A non-blocking client socket, not connected; 0 when it cannot be made.
NAX_EXPORT int CreateSocketConnection();

// Connects socket to 127.0.0.1:9101 within the budget and returns socket: at
// once when connected; when the connection is under way, after switching the
// socket to blocking mode by setting all its status flags to 0 (printing "***
// Error setting BLOCKing mode. ***\n" when that fails); when it was connected
// already, after printing "*** Weird case.  Is connect(...) called twice?
// ***\n". 0 for a socket below 1, a refused connection, or any other failure
// (the socket stays the caller's to close).
NAX_EXPORT int WaitForServerConnection(int socket, unsigned long budget);
