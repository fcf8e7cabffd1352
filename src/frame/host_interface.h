/* The host interface of libNAXNative.so: the four functions a host calls.
 *
 * Order: initializeApplet first, any number of processMessage (each reply later
 * handed to freeMemory), finalizeApplet last; one call at a time. None of them
 * throws or stops the process on bad input. */
#ifndef NAXNATIVE_HOST_INTERFACE_H
#define NAXNATIVE_HOST_INTERFACE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The host's message callback: one NUL-terminated UTF-8 "command" document,
 * valid only during the call. It may be called on the deployment listener's
 * thread while a command runs on the host's thread. */
typedef void (*HostMessageCallback)(const char* xml);

/* Stores the callback, creates the logger and the applet and reads the applet
 * ID, version and folder from the load data. Returns 1 on every path. */
__attribute__((visibility("default"))) int initializeApplet(HostMessageCallback callback,
                                                            const char* loadData);

/* Runs one "command" document and returns its reply, a malloc'd UTF-8 text that
 * the host owns from now on and returns to freeMemory. Null only when the reply's
 * memory cannot be allocated. A null or unparsable text gets the not-found
 * reply. */
__attribute__((visibility("default"))) char* processMessage(const char* xml);

/* Frees a reply of processMessage: 1, or 0 for a null pointer. */
__attribute__((visibility("default"))) int freeMemory(char* reply);

/* Destroys the applet and the logger (its buffered lines reach the file).
 * Returns 0. */
__attribute__((visibility("default"))) int finalizeApplet(void);

#ifdef __cplusplus
}
#endif

#endif /* NAXNATIVE_HOST_INTERFACE_H */
