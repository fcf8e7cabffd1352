#include "frame/message_object.h"

#include "frame/logger.h"
#include "frame/xml_parser.h"
#include "platform/xml_document.h"

namespace {

constexpr const char* kComponent = "MessageObject";
// The root of every serialised message: the document "<command/>".
constexpr const char* kCommandRoot = "command";
constexpr const char* kUndefined = "<undefined/>";
constexpr const char* kBodyName = "xmlData";

const std::string& flagText(bool flag) {
  static const std::string kTrue = "true";
  static const std::string kFalse = "false";
  return flag ? kTrue : kFalse;
}

// Calls field(name, text) for the fields before the body, body(name,
// markup) for the body, then field for the fields after it: the order is the
// protocol's, not the record's.
template <typename Field, typename Body>
void visitInProtocolOrder(const MessageObject& msg, Field field, Body body) {
  field("message", msg.message);
  field("sourceID", msg.sourceID);
  field("targetID", msg.targetID);
  field("targetType", msg.targetType);
  field("targetVersion", msg.targetVersion);
  field("sourceVersion", msg.sourceVersion);
  field("isAsync", flagText(msg.isAsync));
  field("enableLog", flagText(msg.enableLog));
  body(kBodyName, msg.xmlData);
  field("windowID", msg.windowID);
}

}  // namespace

std::string MessageObject::toXMLString(const MessageObject& msg) {
  // Nearly every message is plain ASCII with a body of plain markup: its
  // text, the very text the document below serialises to, is written out
  // directly.
  platform::PlainDocumentWriter plain(kCommandRoot);
  visitInProtocolOrder(
      msg, [&plain](const char* name, const std::string& text) { plain.addText(name, text); },
      [&plain](const char* name, const std::string& markup) { plain.addMarkup(name, markup); });
  std::string text;
  if (plain.finish(&text)) return text;

  XMLParser document;
  if (!document.initWithRootElement(kCommandRoot)) {
    Logger::getInstance()->info(kComponent, "Unable to initialize XMLString from kSTR_COMMAND");
    return kUndefined;
  }
  XMLElement* root = nullptr;
  document.getRootNode(&root);
  visitInProtocolOrder(
      msg,
      [&](const char* name, const std::string& value) {
        document.addChildToNode(name, value, root);
      },
      [&](const char* name, const std::string& body) {
        XMLElement* data = nullptr;
        if (document.createNodeWithNameAndValue(name, "", &data) &&
            !document.addChildToNode(data, root)) {
          data = nullptr;
        }
        // The host reads the body as elements below xmlData, so it goes in
        // as markup; only its root element is carried over.
        if (!body.empty() && data != nullptr) document.addXMLStringToNode(body, data);
      });

  // A host gets a document or the placeholder, never an empty text.
  if (!document.getXMLString(&text)) return kUndefined;
  return text;
}
