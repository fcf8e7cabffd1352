#include "frame/message_object.h"

#include "frame/logger.h"
#include "frame/xml_parser.h"

namespace {

constexpr const char* kComponent = "MessageObject";
// The root of every serialised message: the document "<command/>".
constexpr const char* kCommandRoot = "command";
constexpr const char* kUndefined = "<undefined/>";

const char* flagText(bool flag) { return flag ? "true" : "false"; }

}  // namespace

std::string MessageObject::toXMLString(const MessageObject& msg) {
  XMLParser document;
  if (!document.initWithRootElement(kCommandRoot)) {
    Logger::getInstance()->info(kComponent, "Unable to initialize XMLString from kSTR_COMMAND");
    return kUndefined;
  }
  XMLElement* root = nullptr;
  document.getRootNode(&root);

  // The order is the protocol's, not the fields'.
  document.addChildToNode("message", msg.message, root);
  document.addChildToNode("sourceID", msg.sourceID, root);
  document.addChildToNode("targetID", msg.targetID, root);
  document.addChildToNode("targetType", msg.targetType, root);
  document.addChildToNode("targetVersion", msg.targetVersion, root);
  document.addChildToNode("sourceVersion", msg.sourceVersion, root);
  document.addChildToNode("isAsync", flagText(msg.isAsync), root);
  document.addChildToNode("enableLog", flagText(msg.enableLog), root);
  XMLElement* data = nullptr;
  if (document.createNodeWithNameAndValue("xmlData", "", &data) &&
      !document.addChildToNode(data, root)) {
    data = nullptr;
  }

  if (!msg.xmlData.empty() && data != nullptr) {
    // The host reads the body as elements below xmlData, so it goes in as
    // markup; only its root element is carried over.
    document.addXMLStringToNode(msg.xmlData, data);
  }

  document.addChildToNode("windowID", msg.windowID, root);

  std::string text;
  // A host gets a document or the placeholder, never an empty text.
  if (!document.getXMLString(&text)) return kUndefined;
  return text;
}
