// libxml2's one-time start, shared by every file of the platform that calls
// it. Internal to src/platform/.
#pragma once

#include <libxml/parser.h>

namespace platform {

// Starts libxml2 once per process. A function-local static of an inline
// function, one for the whole library: after the first call only one check,
// made on every element built and every document written.
inline void ensureXmlLibraryStarted() {
  static const bool started = (xmlInitParser(), true);
  (void)started;
}

}  // namespace platform
