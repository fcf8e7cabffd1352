// nax_getEula and nax_getEulaLanguages: the product's licence texts.
#include <string>
#include <vector>

#include "frame/command_arguments.h"
#include "frame/command_replies.h"
#include "commands/db_string_list.h"
#include "commands/media_commands.h"
#include "frame/reply_document.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "utils/native_strings.h"

namespace {
Logger* logger() { return Logger::getInstance(); }
}  // namespace

// The message supplies only the language; the product is the applet's currentProductID, so the
// answer depends on the current session.
char* nax_getEula(MessageObject* msg) {
  CommandArguments args;
  if (!args.load(*msg)) {
    logger()->warn(kCommandComponent, "Could not create the xml object");
    return fixedReply(kInvalidArgumentsReply);
  }
  std::string language;
  // An empty language is refused like a missing one, before the database is queried.
  if (!args.read("eula_language", &language) || language.empty()) {
    logger()->warn(kCommandComponent, "Do not have language arg ...");
    return fixedReply(kInvalidArgumentsReply);
  }
  NaxApplet* applet = NaxApplet::getInstance();
  char* eula = nullptr;
  // No licence text in that language (8) is as much an error as a failed query.
  int result = mdbGetEulaData(applet->mdbSession, applet->currentProductID.c_str(),
                              language.c_str(), &eula);
  if (result != kVoskOK) {
    logger()->error(kCommandComponent, "Error in getting mdbGetEulaData %d", result);
    return fixedReply(kMdbErrorReply);
  }
  // Copied out of the session's text before the reply is built from it.
  std::string text;
  utilGetNativeStringFromArray(eula, &text);
  return valueReply("eula", text);
}

// Reads nothing from the message. Unlike nax_getEula, it treats a product without licence texts as
// a success and answers with an empty eula_language_list.
char* nax_getEulaLanguages(MessageObject*) {
  NaxApplet* applet = NaxApplet::getInstance();
  char** list = nullptr;
  int result = mdbGetEulaLanguageList(applet->mdbSession, applet->currentProductID.c_str(), &list);
  // Only codes other than these two are failures; kVoskErrNotFound goes on with no languages.
  if (result != kVoskOK && result != kVoskErrNotFound) {
    logger()->warn(kCommandComponent, "Error In getting mdbGetEulaLanguageList ...");
    return fixedReply(kMdbErrorReply);
  }
  std::vector<std::string> languages;
  // The list is read only after a successful query; otherwise languages stays empty and the loop
  // below adds nothing.
  if (result == kVoskOK) copyDBStringList(list, &languages);

  ReplyDocument reply;
  XMLElement* languageList = nullptr;
  // makeElement runs only if begin() succeeded, so languageList is non-null from here on.
  if (!reply.begin() || (languageList = reply.makeElement("eula_language_list")) == nullptr) {
    logger()->error(kCommandComponent, "Error in generating xml");
    return fixedReply(kGenericErrorReply);
  }
  // One eula_language element per entry, in the order the database returned them, with duplicates
  // kept.
  for (const std::string& language : languages) reply.add("eula_language", language, languageList);
  reply.attach(languageList);
  std::string text;
  if (!reply.text(&text)) {
    logger()->error(kCommandComponent, "Error in generating xml");
    return fixedReply(kGenericErrorReply);
  }
  // text ends with this function, so the host is given a separate copy.
  return duplicateReplyString(text.c_str());
}
