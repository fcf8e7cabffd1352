#include "frame/command_table.h"

// Names are matched byte for byte: keep their exact spelling (nax_PauseDE and
// nax_ResumeDE against nax_quitDE, "OfPayloadFromQMR" against
// "ofPayloadFromPDB", startApplet and endApplet without the prefix). A command
// whose handler is not built yet is not listed and gets the not-found reply.
const std::vector<CommandEntry>& commandTable() {
  static const std::vector<CommandEntry> table = {
  };
  return table;
}
