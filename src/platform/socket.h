// IPv4 stream sockets on the loopback address (127.0.0.1) only: a server is
// never reachable from another machine, and a client only reaches this one.
// Every socket made here is close-on-exec and never descriptor 0, which the
// callers take for "no socket". Results are 0 or an errno value; every call is
// retried on EINTR; nothing here logs or prints.
//
// This system has no socket option that keeps a write to a connection the
// peer has closed from raising SIGPIPE; the counterpart is the MSG_NOSIGNAL
// flag of each send.
//
// Thread: any thread; nothing here keeps state.
#pragma once

namespace platform {

// socket(AF_INET, SOCK_STREAM): 0 with *fd, or errno.
int createStreamSocket(int* fd);

// SO_REUSEADDR on.
int enableAddressReuse(int fd);

// Reads the status flags (F_GETFL) and sets them again with O_NONBLOCK added
// (on) or taken away (off).
int setNonBlocking(int fd, bool on);

// Reads the status flags (F_GETFL), then sets them all to 0 (F_SETFL), which
// leaves the descriptor blocking.
int clearStatusFlags(int fd);

// bind() to 127.0.0.1:port.
int bindLoopback(int fd, unsigned short port);

// listen() with the backlog.
int listenOn(int fd, int backlog);

// accept() of one waiting connection: 0 with *accepted (close-on-exec, never
// 0), EAGAIN when a non-blocking socket has none waiting, or another errno.
int acceptConnection(int fd, int* accepted);

// connect() to 127.0.0.1:port: 0 when connected, EINPROGRESS when a
// non-blocking socket is connecting (also after an interruption, since the
// connection then goes on by itself), or another errno (EISCONN, EAGAIN,
// ECONNREFUSED, ...).
int connectLoopback(int fd, unsigned short port);

}  // namespace platform
