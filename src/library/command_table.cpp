/*
 * Pairs command names with their handlers and loads those pairs into the applet object. The list
 * is built once, on first use, and handed out by reference. appletWithCommands walks it from top
 * to bottom and passes each pair to the applet's registerMethod, but only while that object's
 * method table is still empty. Callers that need the commands therefore go through
 * appletWithCommands, since NaxApplet::getInstance alone does not register them here.
 */
#include "library/command_table.h"

#include "commands/branding_commands.h"
#include "commands/install_path_commands.h"
#include "commands/legacy_commands.h"
#include "commands/machine_commands.h"
#include "commands/media_commands.h"
#include "commands/payloads_info.h"
#include "commands/session_commands.h"
#include "deploy/deploy_commands.h"
#include "deploy/launch_commands.h"
#include "frame/nax_applet.h"

// Names are matched byte for byte: keep their exact spelling (nax_PauseDE and
// nax_ResumeDE against nax_quitDE, "OfPayloadFromQMR" against
// "ofPayloadFromPDB", startApplet and endApplet without the prefix). A command
// whose handler is not built yet is not listed and gets the not-found reply.
const std::vector<CommandEntry>& commandTable() {
  // A function-local static is built on the first call, and C++11 makes that step thread-safe. The
  // returned reference stays good until the program's static objects are destroyed.
  static const std::vector<CommandEntry> table = {
      {"startApplet", startApplet},
      {"endApplet", endApplet},
      {"nax_getEula", nax_getEula},
      {"nax_getPayloads", nax_getPayloads},
      {"nax_getMediaBranding", nax_getMediaBranding},
      {"nax_getPayloadData", nax_getPayloadData},
      {"nax_getPayloadStatus", nax_getPayloadStatus},
      {"nax_getPayloadDependency", nax_getPayloadDependency},
      {"nax_launchDE", nax_launchDE},
      {"nax_PauseDE", nax_PauseDE},
      {"nax_ResumeDE", nax_ResumeDE},
      {"nax_quitDE", nax_quitDE},
      {"nax_getEulaLanguages", nax_getEulaLanguages},
      {"nax_getSystemStatistics", nax_getSystemStatistics},
      {"nax_getFreeDiskSpace", nax_getFreeDiskSpace},
      {"nax_getInstallPath", nax_getInstallPath},
      {"nax_getInstalledPathOfPayload", nax_getInstalledPathOfPayload},
      {"nax_getDefaultInstallPath", nax_getDefaultInstallPath},
      {"nax_getSetupManifest", nax_getSetupManifest},
      {"nax_getInstallStatusOfTheMedia", nax_getInstallStatusOfTheMedia},
      {"nax_openPDBSession", nax_openPDBSession},
      {"nax_launchSuccess", nax_launchSuccess},
      {"nax_launchApplication", nax_launchApplication},
      {"nax_getDependentsWithConstraint", nax_getDependentsWithConstraint},
      {"nax_closeMDBSession", nax_closeMDBSession},
      {"nax_getPayloadsInfo", nax_getPayloadsInfo},
      {"nax_getUserInfo", nax_getUserInfo},
      {"nax_getRLMConfigPathOfPayloadFromQMR", nax_getRLMConfigPathOfPayloadFromQMR},
      {"nax_getRLMConfigPathofPayloadFromPDB", nax_getRLMConfigPathofPayloadFromPDB},
      {"nax_getLegacyPayloads", nax_getLegacyPayloads},
      {"nax_getLegacyPayloadData", nax_getLegacyPayloadData},
      {"nax_getLegacyPayloadStatus", nax_getLegacyPayloadStatus},
      {"nax_getLegacyProxy", nax_getLegacyProxy},
  };
  return table;
}

NaxApplet* appletWithCommands() {
  NaxApplet* applet = NaxApplet::getInstance();
  // The test looks at the object itself, not at a flag kept here, so an applet object created
  // after an earlier one was freed is filled again. With the table already filled, a call costs
  // just this check and registers nothing twice.
  if (applet->methodTable.empty()) {
    for (const CommandEntry& entry : commandTable()) applet->registerMethod(entry.name, entry.handler);
  }
  return applet;
}
