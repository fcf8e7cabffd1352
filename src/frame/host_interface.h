/* The host interface of libNAXNative: the four functions a host calls.
 * Installed as <naxnative/host_interface.h>; plain C, usable from C++.
 *
 * Call order: initializeApplet once, then any number of processMessage (each
 * reply handed back to freeMemory), an "endApplet" command to close the
 * install session, finalizeApplet last. A call after finalizeApplet starts
 * afresh.
 *
 * Threads: the host makes one call at a time, all from one thread. The
 * library runs one thread of its own, the deployment listener, which calls the
 * host's callback while a command may be running on the host's thread.
 *
 * None of the four throws or stops the process on bad input. */
#ifndef NAXNATIVE_HOST_INTERFACE_H
#define NAXNATIVE_HOST_INTERFACE_H

#if defined(__GNUC__)
#define NAXNATIVE_API __attribute__((visibility("default")))
#else
#define NAXNATIVE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's message callback: one NUL-terminated UTF-8 "command" document,
 * valid only during the call (the host copies what it keeps). It may be
 * called on the deployment listener's thread while a command runs on the
 * host's thread. */
typedef void (*HostMessageCallback)(const char* xml);

/* Stores the callback (null: messages go nowhere), creates the logger and the
 * applet and reads the applet ID, version and folder from the load data, a
 * text holding a CommandLineArguments element with appletID, appletVersion
 * and appletDIR (null or unreadable load data is only logged). The library
 * keeps no pointer to loadData. Returns 1 on every path. */
NAXNATIVE_API int initializeApplet(HostMessageCallback callback, const char* loadData);

/* Runs one "command" document (copied; the host keeps its text) and returns
 * its reply, a malloc'd UTF-8 text that the host owns from now on and returns
 * to freeMemory. Null only when the reply's memory cannot be allocated. A null
 * or unparsable text, or an unknown command, gets
 * "<error>Error method not found.</error>". */
NAXNATIVE_API char* processMessage(const char* xml);

/* Frees a reply of processMessage: 1, or 0 for a null pointer. */
NAXNATIVE_API int freeMemory(char* reply);

/* Stops a running deployment listener (waiting a bounded time), destroys the
 * applet and the logger (its buffered lines reach the file). Database
 * sessions and the temporary folder are left as they are: send "endApplet"
 * first. Returns 0. */
NAXNATIVE_API int finalizeApplet(void);

#ifdef __cplusplus
}
#endif

#endif /* NAXNATIVE_HOST_INTERFACE_H */
