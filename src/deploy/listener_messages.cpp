#include "deploy/listener_messages.h"

#include <string>
#include <utility>

#include "deploy/de_requests.h"
#include "deploy/listener_bodies.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "frame/reply.h"

namespace {

constexpr const char* kComponent = "NAXNative";
// Invalid receives a listener lets pass; the next one ends it.
constexpr int kTolerableInvalidPackets = 3;

Logger* logger() { return Logger::getInstance(); }

// A new message for the host: a copy of the template with its name set.
MessageObject messageNamed(const char* name) {
  // Working on a copy keeps the template unchanged for later messages; its other fields, and its
  // body unless the caller replaces it, go to the host as they are.
  MessageObject message = NaxApplet::getInstance()->copyReplyTemplate();
  message.message = name;
  return message;
}

void leave(MessageObject&& message, HostOutbox* outbox) {
  outbox->messages.push_back(std::move(message));
}

bool sendCodeMessage(const Packet& packet, const char* name, const char* rootXml,
                     const char* codeName, const char* codeValue, HostOutbox* outbox) {
  MessageObject message = messageNamed(name);
  // The body is built inside the local message, so returning early discards the message whole.
  if (!createCodeMessage(packet, &message.xmlData, rootXml, codeName, codeValue)) {
    logger()->error(kComponent, "Failed to create message\n");
    return false;
  }
  leave(std::move(message), outbox);
  return true;
}

}  // namespace

bool handleDEMessage(Packet& packet, DEListenerState* state, HostOutbox* outbox) {
  const std::string text(packetText(packet));
  logger()->trace(kComponent, "PACKET MESSAGE :%s", text.c_str());
  NaxApplet* applet = NaxApplet::getInstance();

  // Switching on the plain number lets an id that has no case reach the default branch, where it
  // is logged and the listener goes on.
  switch (static_cast<std::uint32_t>(packet.mid)) {
    case kID_Invalid:
      logger()->info(kComponent, "Received Invalid packet\n");
      // The count goes 0, 1, 2, 3 over the first three invalid packets; the fourth finds 3 and
      // ends the listener with exit code -1. A valid packet does not reset it, so the four need
      // not follow one another.
      if (state->invalidPacketCount < kTolerableInvalidPackets) {
        ++state->invalidPacketCount;
        return true;
      }
      logger()->info(kComponent, "Received Maximum invalid packets ,Quit...\n");
      sendExitMessage(packet, "-1", outbox);
      return false;
    case kID_Acknowledgement:
      logger()->info(kComponent, "Received Acknowledgement from Deployment : %s\n", text.c_str());
      return true;
    case kID_Progress:
      logger()->info(kComponent, "Received a progress packet from deployment\n");
      // Passes the result on, so a cancelled authorization ends the listener through this case.
      return sendProgressUpdate(packet, outbox);
    case kID_Error:
      logger()->error(kComponent, "Faced Error in Deployment engine:%s\n", text.c_str());
      // The result is ignored on purpose of the loop: an error message that cannot be built is
      // logged and lost, but the listener keeps receiving.
      sendErrorMessage(packet, outbox);
      return true;
    case kID_RestartRequest:
      logger()->info(kComponent, "Got Request For Restart message ...\n");
      sendRestartRequested(outbox);
      return true;
    case kID_DeploymentFinished:
      logger()->info(kComponent, "%s : Deployment has finished\n", text.c_str());
      // The packet's text itself becomes the exit code. The listener ends even when the exit
      // message could not be built.
      sendExitMessage(packet, text.c_str(), outbox);
      return false;
    case kID_Rollback:
      logger()->info(kComponent, "Received Rollback Message :%s", text.c_str());
      // The template's own body goes with it, unchanged.
      leave(messageNamed("naxui_rollback"), outbox);
      return true;
    case kID_StartOperationResults:
      logger()->info(kComponent, "Got kID_StartOperationResults\n");
      // Results span several packets: the start empties the string, each part is appended, the end
      // sends it. Parts "<a/>" and "<b/>" go out as "<result><a/><b/></result>". Sending does not
      // empty the string; the next start does.
      applet->operationResults.clear();
      return true;
    case kID_OperationResults:
      logger()->info(kComponent, "Got kID_OperationResults\n");
      applet->operationResults += text;
      return true;
    case kID_EndOperationResults:
      logger()->info(kComponent, "Got kID_EndOperationResults\n");
      sendOperationalResults(outbox);
      return true;
    default:
      logger()->info(kComponent, "Unhandled DE message:mid (%d)\n", static_cast<int>(packet.mid));
      return true;
  }
}

bool sendProgressUpdate(Packet& packet, HostOutbox* outbox) {
  MessageObject message = messageNamed("naxui_progressUpdate");
  const std::uint32_t type = packet.m_data.progressType;
  switch (type) {
    case KID_PROGRESS_PAYLOAD_ID:
    case KID_PROGRESS_UPDATE:
      if (!createProgressBody(packet, &message.xmlData)) {
        logger()->error(kComponent, "Error sendProgressUpdate ...");
        return true;
      }
      leave(std::move(message), outbox);
      return true;
    case KID_PROGRESS_DISK_PROMPT: {
      const std::string text(packetText(packet));
      logger()->info(kComponent, " Received disk prompt message : %s\n", text.c_str());
      // The engine hears the acknowledgement before the host hears of the prompt.
      sendMessageToDE(kID_Acknowledgement);
      message.message = "naxui_diskChangeMessage";
      createResultXML("disk_message", packetBodyText(packet), &message.xmlData);
      leave(std::move(message), outbox);
      return true;
    }
    case KID_PROGRESS_AUTHORIZATION_SUCCESSFUL:
      logger()->info(kComponent, " KID_PROGRESS_AUTHORIZATION_SUCCESSFUL <<>> ignored progressType");
      sendAuthenticationStatus(1, outbox);
      return true;
    case KID_PROGRESS_AUTHORIZATION_CANCELLED:
      logger()->info(kComponent, " KID_PROGRESS_AUTHORIZATION_CANCELLED <<>> ignored progressType");
      sendAuthenticationStatus(0, outbox);
      return false;
    default:
      if (type < KID_PROGRESS_DISK_PROMPT) {
        logger()->info(kComponent, " sendProgressUpdate <<>> ignored progressType %d\n",
                       static_cast<int>(type));
      } else {
        logger()->warn(kComponent, " sendProgressUpdate <<>> un handled progressType(%d) ignored.",
                       static_cast<int>(type));
      }
      return true;
  }
}

bool sendErrorMessage(const Packet& packet, HostOutbox* outbox) {
  // The status goes out as decimal text. With 19, createCodeMessage also adds the packet's text as
  // conflicting_process after the code.
  const std::string code = std::to_string(packet.m_data.statusCode);
  return sendCodeMessage(packet, "naxui_errorMessage", "<error/>", "error_code", code.c_str(),
                         outbox);
}

bool sendExitMessage(const Packet& packet, const char* exitCode, HostOutbox* outbox) {
  return sendCodeMessage(packet, "naxui_exitMessage", "<exit/>", "exit_code", exitCode, outbox);
}

bool sendOperationalResults(HostOutbox* outbox) {
  MessageObject message = messageNamed("naxui_operationalResults");
  // Joined as text: the engine sends its results as markup.
  message.xmlData = "<result>" + NaxApplet::getInstance()->operationResults + "</result>";
  leave(std::move(message), outbox);
  return true;
}

bool sendAuthenticationStatus(int status, HostOutbox* outbox) {
  MessageObject message = messageNamed("naxui_authenticationStatus");
  createResultXML("authentication_status", std::to_string(status), &message.xmlData);
  logger()->info(kComponent, "Message created :%s\n", message.xmlData.c_str());
  leave(std::move(message), outbox);
  return true;
}

bool sendRestartRequested(HostOutbox* outbox) {
  MessageObject message = messageNamed("naxui_restartRequested");
  message.xmlData = "<success/>";
  leave(std::move(message), outbox);
  return true;
}
