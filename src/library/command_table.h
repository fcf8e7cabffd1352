// The command table: every command the host can send, in registration order,
// with its handler. Data, read top to bottom when the entry points first
// reach the applet object.
#pragma once

#include <vector>

#include "frame/applet.h"

class NaxApplet;

struct CommandEntry {
  const char* name;
  MethodHandler handler;
};

const std::vector<CommandEntry>& commandTable();

// The applet object (NaxApplet::getInstance) with every command of the table
// registered: a new applet object gets them on this call. What the entry
// points use, so that a host reaches the commands through any of them first.
// Thread: the host's calling thread.
NaxApplet* appletWithCommands();
