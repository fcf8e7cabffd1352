/*
 * Answers questions about the machine by asking the utilities for each fact and wrapping the texts
 * in a reply. The statistics command fills one ReplyDocument step by step and turns it into text
 * at the end, so a required fact that fails discards everything gathered before it. The disk space
 * command first needs a path from its arguments, while the user command builds its short reply
 * without a document.
 */
#include "commands/machine_commands.h"

#include <string>

#include "frame/command_arguments.h"
#include "frame/command_replies.h"
#include "frame/reply_document.h"
#include "frame/logger.h"
#include "utils/admin_user.h"
#include "utils/dir_tokens.h"
#include "utils/system_facts.h"
#include "utils/volumes.h"

namespace {

Logger* logger() { return Logger::getInstance(); }

constexpr const char kGeneratingXmlLine[] = "Error in generating xml";

const char* flag(bool on) { return on ? "1" : "0"; }

// The os_version element with its children; false when the version cannot
// be read.
bool addOsVersion(ReplyDocument* reply) {
  std::string major, minor, patch;
  if (!utilGetOSVersion(&major, &minor, &patch)) return false;
  XMLElement* version = reply->makeElement("os_version");
  if (version == nullptr) return false;
  reply->add("os_major_version", major, version);
  reply->add("os_minor_version", minor, version);
  reply->add("os_servicepack", patch, version);
  bool is64 = false;
  // An undetermined processor width leaves os_is64 out instead of reporting 0, so a reader can
  // tell unknown from 32-bit.
  if (utilIs64Bit(&is64)) reply->add("os_is64", flag(is64), version);
  reply->add("os_is_server", flag(utilIsServerOS()), version);
  reply->attach(version);
  return true;
}

}  // namespace

char* nax_getFreeDiskSpace(MessageObject* msg) {
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->error(kCommandComponent, kArgumentsNotParsedLine);
    return fixedReply(kGenericErrorReply);
  }
  std::string installPath;
  if (!args.read("installpath", &installPath)) {
    logger()->error(kCommandComponent, "install path does not exits in args...");
    return fixedReply(kGenericErrorReply);
  }
  std::string bytes;
  if (!utilGetDiskSpace(installPath, &bytes)) {
    logger()->fatal(kCommandComponent, "Error in getting the free disk space ...");
    return fixedReply(kGenericErrorReply);
  }
  return valueReply("disk_space", bytes);
}

char* nax_getUserInfo(MessageObject*) {
  // Both possible words are fixed and hold no markup characters, so plain concatenation needs no
  // escaping.
  std::string reply = std::string("<result>") + (utilIsAdminUser() ? "isAdmin" : "stdUser") +
                      "</result>";
  logger()->info(kCommandComponent, "UserInfo  is :%s", reply.c_str());
  return fixedReply(reply.c_str());
}

char* nax_getSystemStatistics(MessageObject*) {
  ReplyDocument reply;
  if (!reply.begin()) {
    logger()->warn(kCommandComponent, kGeneratingXmlLine);
    return fixedReply(kGenericErrorReply);
  }
  // Each fact that fails ends the command; the utilities log their own lines.
  std::string ram;
  if (!utilGetRAM(&ram)) return fixedReply(kGenericErrorReply);
  reply.add("system_ram", ram);

  std::string width, height;
  if (!utilGetScreenResolution(&width, &height)) return fixedReply(kGenericErrorReply);
  XMLElement* screen = reply.makeElement("screen_resolution");
  if (screen == nullptr) {
    logger()->warn(kCommandComponent, kGeneratingXmlLine);
    return fixedReply(kGenericErrorReply);
  }
  reply.add("screen_width", width, screen);
  reply.add("screen_height", height, screen);
  reply.attach(screen);

  std::string mhz;
  if (!utilGetProcessorClockSpeed(&mhz)) return fixedReply(kGenericErrorReply);
  reply.add("processor_speed", mhz);

  if (!addOsVersion(&reply)) return fixedReply(kGenericErrorReply);

  // These two write straight into the reply's document and nothing they return is looked at, so
  // they cannot end the command.
  utilAddSysFeaturesToXML(reply.parser());
  utilAddDirTokensToXML(reply.parser());

  std::string systemVolume;
  if (!utilGetSystemVolumePath(&systemVolume)) return fixedReply(kGenericErrorReply);
  reply.add("sys_drive", systemVolume);
  std::string volumeName;
  // Unlike the facts above, an unreadable volume name only logs a warning; the volumename element
  // is added either way.
  if (!utilGetVolumeNameOfPath(systemVolume, &volumeName)) {
    logger()->warn(kCommandComponent, "Error in GetVolumeNameOfPath");
  }
  reply.add("volumename", volumeName);

  std::string text;
  // The results of the add calls are not checked, so this is the last point where the document can
  // fail. A value that is not UTF-8 would cost the whole reply, not just its own element.
  if (!reply.text(&text)) {
    logger()->warn(kCommandComponent, kGeneratingXmlLine);
    return fixedReply(kGenericErrorReply);
  }
  return fixedReply(text.c_str());
}
