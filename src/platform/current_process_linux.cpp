/*
 * Returns getpid's result as an int; getpid cannot fail.
 */
#include "platform/current_process.h"

#include <unistd.h>

namespace platform {

int currentProcessId() { return static_cast<int>(getpid()); }

}  // namespace platform
