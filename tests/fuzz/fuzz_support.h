// What every fuzz target shares: the refusal to run outside a sandbox, the
// library initialised once with the commands that reach outside this process
// removed, and a log file kept from filling the disk over a long run.
// Header-only, for the libFuzzer targets of this folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "frame/host_interface.h"
#include "frame/nax_applet.h"
#include "frame/xml_parser.h"

namespace naxfuzz {

// The sandbox folders; a fuzz target never runs without them, since the
// library writes below HOME (its log) and NAXNATIVE_ROOT (the machine's
// databases), and a missing NAXNATIVE_ROOT means the machine's real /Library.
inline std::string sandboxFolder(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/' || std::string(value) == "/") {
    std::fprintf(stderr, "fuzz: %s must name a sandbox folder (run through ./run fuzz)\n",
                 variable);
    std::abort();
  }
  return value;
}

inline std::string homeFolder() { return sandboxFolder("HOME"); }
inline std::string rootFolder() { return sandboxFolder("NAXNATIVE_ROOT"); }

inline void ignoreMessage(const char*) {}

// initializeApplet with a load document of a fixed applet, then the commands
// that start programs, or talk to a deployment engine or the session bus,
// taken out of the table: a fuzzed name could launch any program on this
// machine or reach the fixed FIFOs. Everything else stays reachable.
inline bool initializeLibrary() {
  homeFolder();
  rootFolder();
  initializeApplet(ignoreMessage,
                   "<LoadData><CommandLineArguments><appletID>fuzz</appletID>"
                   "<appletVersion>1</appletVersion><appletDIR>/tmp</appletDIR>"
                   "</CommandLineArguments></LoadData>");
  for (const char* name : {"nax_launchDE", "nax_launchApplication", "nax_launchSuccess",
                           "nax_PauseDE", "nax_ResumeDE", "nax_quitDE"}) {
    NaxApplet::getInstance()->methodTable.erase(name);
  }
  return true;
}

// processMessage(command) and its reply, freed (the command is read up to its
// first NUL, as the host hands it). Every reply is a document the
// host can read; one that is not ends the run as a finding.
inline std::string ask(const std::string& command) {
  char* reply = processMessage(command.c_str());
  const std::string text = reply != nullptr ? reply : "";
  freeMemory(reply);
  XMLParser parsed;
  if (reply == nullptr || !parsed.initWithXMLString(text)) {
    std::fprintf(stderr, "fuzz: a reply that is no document: \"%s\"\n", text.c_str());
    std::abort();
  }
  return text;
}

// Empties the log file now and then: the library logs most inputs, and a run
// of ten minutes would otherwise write gigabytes.
inline void keepLogSmall() {
  static unsigned calls = 0;
  if (++calls % 4096 != 0) return;
  const std::filesystem::path log = homeFolder() + "/Library/Logs/Kesto.log";
  std::error_code ignored;
  if (std::filesystem::file_size(log, ignored) > (64u << 20)) {
    std::filesystem::resize_file(log, 0, ignored);
  }
}

}  // namespace naxfuzz
