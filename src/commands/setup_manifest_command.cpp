// nax_getSetupManifest: the media's setup manifest, setup.xml at its root.
#include <string>

#include "frame/command_replies.h"
#include "commands/media_commands.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "frame/xml_parser.h"

namespace {
constexpr const char* kSetupManifestName = "/setup.xml";
}  // namespace

char* nax_getSetupManifest(MessageObject*) {
  NaxApplet* applet = NaxApplet::getInstance();
  XMLParser manifest;
  std::string text;
  // No media path yet (before startApplet, or a session on the installed copy
  // of the media database) names no media: "/setup.xml" at the root of the
  // file system is nobody's manifest.
  if (applet->mediaPath.empty() || !manifest.initWithXMLPath(applet->mediaPath + kSetupManifestName)) {
    Logger::getInstance()->error(kCommandComponent, "Could not load setup manifest");
    return fixedReply(kGenericErrorReply);
  }
  if (!manifest.getXMLString(&text)) {
    Logger::getInstance()->error(kCommandComponent, "Could not load setup manifest");
    return fixedReply(kGenericErrorReply);
  }
  return duplicateReplyString(text.c_str());
}
