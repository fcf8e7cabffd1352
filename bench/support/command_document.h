// The smallest command document a host sends in the benchmarks (the library
// answers it like a full one: the fields it leaves out are empty), and the
// sending of one whose reply does not matter.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "frame/host_interface.h"

namespace naxbench {

inline std::string commandDocument(const std::string& name, const std::string& arguments) {
  return "<command><targetID>NAXNative</targetID><sourceID>bench</sourceID><message>" + name +
         "</message><xmlData>" + arguments + "</xmlData></command>";
}

// startApplet in Install mode on the media in folder.
inline std::string installStartDocument(const std::string& folder) {
  return commandDocument("startApplet", "<naxargs><mode>Install</mode><media_path>" + folder +
                                            "</media_path></naxargs>");
}

// Sends a command document and frees its reply unread.
inline void sendIgnoringReply(const std::string& document) {
  char* reply = processMessage(document.c_str());
  benchmark::DoNotOptimize(reply);
  freeMemory(reply);
}

}  // namespace naxbench
