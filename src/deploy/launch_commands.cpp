/*
 * Each handler does its work and ends in a fixed reply: one reads a path and an argument list from
 * the call and hands them to utilLaunchProcess, the other has the launch notification posted.
 */
#include "deploy/launch_commands.h"

#include <string>
#include <vector>

#include "frame/command_arguments.h"
#include "frame/command_replies.h"
#include "deploy/launch_notification.h"
#include "frame/logger.h"
#include "utils/launch_process.h"

namespace {
Logger* logger() { return Logger::getInstance(); }
}  // namespace

char* nax_launchApplication(MessageObject* msg) {
  CommandArguments args;
  // Loading comes first, since read and readList work on the loaded document.
  if (!args.load(*msg)) {
    logger()->error(kCommandComponent, kArgumentsNotParsedLine);
    return fixedReply(kGenericErrorReply);
  }
  // An empty path is not refused here: the launch fails on it.
  std::string path;
  if (!args.read("application_path", &path)) {
    logger()->error(kCommandComponent, "Error in fetching kXQ_ApplicationPath ...");
    return fixedReply(kInvalidArgumentsReply);
  }
  std::vector<std::string> arguments;
  // An absent list leaves arguments empty and the launch goes on; just a list that cannot be read
  // stops it here.
  if (!args.readList("application_args", &arguments)) {
    logger()->error(kCommandComponent, "Error in fetching kXQ_ApplicationArgs ...");
    return fixedReply(kInvalidArgumentsReply);
  }
  if (!utilLaunchProcess(path, arguments, true)) {
    logger()->error(kCommandComponent, "Failed to launch the process %s\n", path.c_str());
    return fixedReply(kGenericErrorReply);
  }
  return fixedReply(kSuccessReply);
}

char* nax_launchSuccess(MessageObject*) {
  logger()->debug(kCommandComponent, "Posting NAX Launch success notification");
  postLaunchSuccessNotification();
  return fixedReply(kSuccessReply);
}
