#include "frame/command_table.h"

#include "commands/machine_commands.h"
#include "commands/media_commands.h"
#include "commands/session_commands.h"
#include "deploy/deploy_commands.h"
#include "deploy/launch_commands.h"

// Names are matched byte for byte: keep their exact spelling (nax_PauseDE and
// nax_ResumeDE against nax_quitDE, "OfPayloadFromQMR" against
// "ofPayloadFromPDB", startApplet and endApplet without the prefix). A command
// whose handler is not built yet is not listed and gets the not-found reply.
const std::vector<CommandEntry>& commandTable() {
  static const std::vector<CommandEntry> table = {
      {"startApplet", startApplet},
      {"endApplet", endApplet},
      {"nax_getEula", nax_getEula},
      {"nax_getPayloads", nax_getPayloads},
      {"nax_getPayloadData", nax_getPayloadData},
      {"nax_getPayloadStatus", nax_getPayloadStatus},
      {"nax_launchDE", nax_launchDE},
      {"nax_PauseDE", nax_PauseDE},
      {"nax_ResumeDE", nax_ResumeDE},
      {"nax_quitDE", nax_quitDE},
      {"nax_getEulaLanguages", nax_getEulaLanguages},
      {"nax_getSystemStatistics", nax_getSystemStatistics},
      {"nax_getFreeDiskSpace", nax_getFreeDiskSpace},
      {"nax_getSetupManifest", nax_getSetupManifest},
      {"nax_getInstallStatusOfTheMedia", nax_getInstallStatusOfTheMedia},
      {"nax_openPDBSession", nax_openPDBSession},
      {"nax_launchSuccess", nax_launchSuccess},
      {"nax_launchApplication", nax_launchApplication},
      {"nax_getDependentsWithConstraint", nax_getDependentsWithConstraint},
      {"nax_closeMDBSession", nax_closeMDBSession},
      {"nax_getUserInfo", nax_getUserInfo},
  };
  return table;
}
