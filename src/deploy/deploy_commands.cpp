#include "deploy/deploy_commands.h"

#include <string>
#include <vector>

#include "frame/command_arguments.h"
#include "frame/command_replies.h"
#include "deploy/de_requests.h"
#include "deploy/listener_thread.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "frame/xml_parser.h"
#include "platform/own_folder.h"
#include "utils/launch_process.h"
#include "utils/paths.h"

namespace {

// The engine's executable below the applet folder, and the deployment
// document in the session's temporary folder.
constexpr const char* kDeploymentEngineSubpath = "/Setup.app/Contents/MacOS/Setup";
constexpr const char* kDeploymentDocumentName = "deploy.xml";

Logger* logger() { return Logger::getInstance(); }

char* genericError() { return fixedReply(kGenericErrorReply); }

char* sendRequest(PACKET_ID id) {
  sendMessageToDE(id);
  return fixedReply(kSuccessReply);
}

}  // namespace

char* nax_launchDE(MessageObject* msg) {
  logger()->trace(kCommandComponent, "nax_launchDE ...");
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->error(kCommandComponent, kArgumentsNotParsedLine);
    return genericError();
  }
  if (!args.has("deployxml")) {
    logger()->error(kCommandComponent, "Failed to get deployement xml...");
    return genericError();
  }
  std::string deploymentMarkup;
  if (!args.readMarkup("deployxml", &deploymentMarkup)) {
    logger()->error(kCommandComponent, "payload does not exits in args...");
    return genericError();
  }

  NaxApplet* applet = NaxApplet::getInstance();
  const std::string enginePath = applet->appletDIR + kDeploymentEngineSubpath;
  const std::string deploymentPath = applet->tempFolder + "/" + kDeploymentDocumentName;
  std::vector<std::string> engineArgs = {"--deploymentFile=" + deploymentPath};

  std::string selfPath;
  if (!utilGetSelfPath(&selfPath)) {
    logger()->error(kCommandComponent, "Failed to utilGetSelfPath\n");
    return genericError();
  }
  std::string userWOXPath;
  if (!utilGetZudPathFromKestoPath(selfPath, &userWOXPath)) {
    logger()->error(kCommandComponent, "Failed to utilGetZudPathFromKestoPath\n");
    return genericError();
  }
  engineArgs.push_back("--userWOXPath=" + userWOXPath);

  std::vector<std::string> extraArgs;
  if (!args.readList("deployArgs", &extraArgs)) {
    logger()->error(kCommandComponent,
                    "Failed to get args (//naxargs/deployArgs/arg) from input parameters.\n");
    return genericError();
  }
  engineArgs.insert(engineArgs.end(), extraArgs.begin(), extraArgs.end());

  XMLParser deployment;
  if (!deployment.initWithXMLString(deploymentMarkup)) {
    logger()->error(kCommandComponent, "Failed to deployment xml\n");
    return genericError();
  }
  // The engine is found below the applet folder: without one it would be
  // looked for at the root, and below a relative one from whatever the host's
  // working folder happens to be.
  if (applet->appletDIR.empty() || applet->appletDIR.front() != '/') {
    logger()->fatal(kCommandComponent,
                    "Applet Directory \"%s\" is not an absolute path, the DE process is not "
                    "launched",
                    applet->appletDIR.c_str());
    return genericError();
  }
  // One deployment at a time: a second engine on the same channel would have
  // its records heard by whichever deployment reads next, and an abort
  // reach only one of the two.
  if (!mayStartDeployment()) return genericError();
  // Only into the session's own folder, through the folder itself: without a
  // session there is none (and "/deploy.xml" is no place for the document),
  // and after endApplet anyone may have put something at its visible path.
  // The engine reads the document at once, and it goes with the session's
  // temporary folder: renamed into place whole, it need not wait for the disk.
  platform::OwnFolder sessionFolder;
  if (!sessionFolder.openExisting(applet->tempFolder, nullptr) ||
      !deployment.writeXMLToFile(sessionFolder, kDeploymentDocumentName,
                                 platform::FileDurability::kForThisSession)) {
    logger()->fatal(kCommandComponent, "Failed to write deployment XML to a file\n");
    return genericError();
  }

  // The channel and its listener go first, so that they are there for the
  // engine's first record however quick the engine is.
  if (!startDEListenThread()) {
    logger()->fatal(kCommandComponent, "Failed to listen to IPC Packets...\n");
    return genericError();
  }
  int enginePid = -1;
  if (!utilLaunchTask(enginePath, engineArgs, &enginePid)) {
    logger()->fatal(kCommandComponent, "Failed to launch the DE process\n");
    // Nothing of a deployment that never began is left waiting: requests
    // sent from now on reach no engine, and the next launch starts afresh.
    abandonDEListenThread();
    return genericError();
  }
  // An engine that ends before it has said anything ends the deployment.
  watchDeploymentEngine(enginePid);
  return fixedReply(kSuccessReply);
}

char* nax_PauseDE(MessageObject*) { return sendRequest(kID_Pause); }

char* nax_ResumeDE(MessageObject*) { return sendRequest(kID_Resume); }

char* nax_quitDE(MessageObject*) { return sendRequest(kID_Abort); }
