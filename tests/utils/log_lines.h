// Log lines of the utilities, read back from the sandbox's log file.
#pragma once

#include <string>

#include "frame/logger.h"
#include "support/test_env.h"

namespace utilstest {

// Verbosity 4 (INFO and above) with every line written at once, so that a test
// can read the file right after the call it checks.
inline void enableUnbufferedLogging() {
  naxtest::writeFile(naxtest::homeDir() + "/Library/Logs/wox.buffer", "");
  Logger::getInstance()->setVerbosity(4, nullptr);
}

inline std::string logText() { return naxtest::readFile(naxtest::logFilePath()); }

// The text after the time stamp of a line: "[LEVEL] Native-Utils - message".
inline std::string utilsLine(const std::string& level, const std::string& message) {
  return "\t[" + level + "] Native-Utils - " + message + "\n";
}

inline int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::string::size_type at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace utilstest
