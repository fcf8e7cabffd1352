// The command table: every command the host can send, in registration order,
// with its handler. Data, read top to bottom by NaxApplet::getInstance.
#pragma once

#include <vector>

#include "frame/applet.h"

struct CommandEntry {
  const char* name;
  MethodHandler handler;
};

const std::vector<CommandEntry>& commandTable();
