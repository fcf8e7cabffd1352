// The listener against the engine stand-in, a real separate program: packet
// sequences in (scenario files), the messages the host's callback receives
// out, by name and body; the default scenario with pause, resume and abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy/de_requests.h"
#include "platform/xml_document.h"
#include "listener_fixtures.h"

namespace {

using namespace std::chrono_literals;

using listenertest::collector;
using listenertest::EngineChild;
using listenertest::Received;
using listenertest::receivedMessages;

// U+FFFD in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// The rollback case expects this body although its packet carries the text "going back": a
// rollback message does not take over the packet's text and goes out with the body of the reply
// template.
const std::string kTemplateBody =
    "<naxargs><mode>Install</mode><media_path>/Volumes/M</media_path></naxargs>";

// The two progress values are given as finished text, so a comparison also pins the six decimals:
// an engine value of 0.5 has to arrive as "0.500000". The id is inserted unescaped, so pass one
// without markup characters.
std::string progressBody(const std::string& id, const char* payload, const char* total) {
  return "<progress><payloadid>" + id + "</payloadid><payload_progress>" + payload +
         "</payload_progress><total_progress>" + total + "</total_progress></progress>";
}

// The code is text, not a number, because the final packet's text goes into exit_code as it
// stands; one case expects a whole text field of sevens there.
Received exitMessage(const std::string& code) {
  return {"naxui_exitMessage", "<exit><exit_code>" + code + "</exit_code></exit>"};
}

// One run of the engine: scenario holds one command per line, each ended by a newline, and
// expected is the complete list of messages in order, not a selection. The label becomes part of
// the test's name, so it must be unique and consist of letters and digits.
struct ScenarioCase {
  const char* label;
  std::string scenario;
  std::vector<Received> expected;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const ScenarioCase& c, std::ostream* out) { *out << c.label; }

const std::vector<ScenarioCase>& scenarioCases() {
  static const std::vector<ScenarioCase> cases = {
      {"PayloadIdAndUpdateGiveTheSameMessage",
       "payload P1\nupdate 0.5 0.25 P1\nprogress 0 0.5 0.25 P1\nfinished 0\n",
       {{"naxui_progressUpdate", progressBody("P1", "0.000000", "0.000000")},
        {"naxui_progressUpdate", progressBody("P1", "0.500000", "0.250000")},
        {"naxui_progressUpdate", progressBody("P1", "0.500000", "0.250000")},
        exitMessage("0")}},
      {"IgnoredProgressTypesPostNothingAndKeepTheListener",
       "progress 1 0 0 a\nprogress 5 0 0 b\nprogress 10 0 0 c\nprogress 4000000000 0 0 d\n"
       "payload P2\nfinished 0\n",
       {{"naxui_progressUpdate", progressBody("P2", "0.000000", "0.000000")}, exitMessage("0")}},
      {"DiskPromptIsAcknowledgedAndRelayed",
       "disk Insert disk 2 & go\nfinished 0\n",
       {{"naxui_diskChangeMessage",
         "<result><disk_message>Insert disk 2 &amp; go</disk_message></result>"},
        exitMessage("0")}},
      {"AuthorizationSucceededGoesOnCancelledEndsWithoutExitMessage",
       "auth-ok\nauth-cancelled\npayload never relayed\nfinished 0\n",
       {{"naxui_authenticationStatus",
         "<result><authentication_status>1</authentication_status></result>"},
        {"naxui_authenticationStatus",
         "<result><authentication_status>0</authentication_status></result>"}}},
      {"ErrorsWithAndWithoutConflictingProcesses",
       "error -5 disk full\nerror 19 <Other> & co\nerror -1\nfinished 0\n",
       {{"naxui_errorMessage", "<error><error_code>-5</error_code></error>"},
        {"naxui_errorMessage",
         "<error><error_code>19</error_code><conflicting_process>&lt;Other&gt; &amp; "
         "co</conflicting_process></error>"},
        {"naxui_errorMessage", "<error><error_code>-1</error_code></error>"},
        exitMessage("0")}},
      {"FinishedWithConflictingProcesses",
       "packet 13 19 0 0 0 Busy.app\n",
       {{"naxui_exitMessage",
         "<exit><exit_code>Busy.app</exit_code><conflicting_process>Busy.app</conflicting_process>"
         "</exit>"}}},
      {"FinishedEndsTheListenerAndLaterPacketsAreNotRelayed",
       "finished 3\npayload late\n",
       {exitMessage("3")}},
      {"RestartAndRollback",
       "restart\nrollback going back\nfinished 0\n",
       {{"naxui_restartRequested", "<success/>"},
        {"naxui_rollback", kTemplateBody},
        exitMessage("0")}},
      {"OperationResultsJoinedAsTextAndPostedAgainByASecondEnd",
       "results-start\nresult <x>1</x>\nresult <y/>\nresults-end\nresults-end\n"
       "results-start\nresult A\nresult B\nresults-end\nfinished 0\n",
       {{"naxui_operationalResults", "<result><x>1</x><y/></result>"},
        {"naxui_operationalResults", "<result><x>1</x><y/></result>"},
        {"naxui_operationalResults", "<result>AB</result>"},
        exitMessage("0")}},
      {"OperationResultsThatAreNotXmlLeaveTheBodyEmpty",
       "results-start\nresult a<b\nresults-end\nfinished 0\n",
       {{"naxui_operationalResults", ""}, exitMessage("0")}},
      {"UnhandledIdsPostNothing",
       "packet 2 0 0 0 0 x\npacket 3 0 0 0 0 x\npacket 6 0 0 0 0 x\npacket 12 0 0 0 0 x\n"
       "packet 18 0 0 0 0 x\npacket 4000000000 0 0 0 0 x\npacket 1 0 0 0 0 an ack\nfinished 0\n",
       {exitMessage("0")}},
      {"ThreeInvalidPacketsAreTolerated",
       "packet 0 0 0 0 0\npacket 0 0 0 0 0\npacket 0 0 0 0 0\npayload P1\nfinished 0\n",
       {{"naxui_progressUpdate", progressBody("P1", "0.000000", "0.000000")}, exitMessage("0")}},
      {"TheFourthInvalidPacketEndsTheListener",
       "packet 0 0 0 0 0\npacket 0 0 0 0 0\npacket 0 0 0 0 0\npacket 0 0 0 0 0\npayload P1\n",
       {exitMessage("-1")}},
      {"AnEngineThatExitsWithoutAFinalPacket",
       "payload P1\nexit 0\n",
       {{"naxui_progressUpdate", progressBody("P1", "0.000000", "0.000000")}, exitMessage("-1")}},
      {"ARecordCutShortByTheEngineGoingAwayIsAnEmptyRead",
       "payload P1\nshort 100 9 P2\nexit 0\n",
       {{"naxui_progressUpdate", progressBody("P1", "0.000000", "0.000000")}, exitMessage("-1")}},
      {"AFullTextWithoutNulIsTakenWhole",
       "fill 13 7\n",
       {exitMessage(std::string(kPacketTextSize, '7'))}},
      // Texts XML cannot carry: each byte that is not UTF-8 and each
      // character XML has no place for becomes U+FFFD in the body, so every
      // message keeps its body and its codes; a tab stays a tab.
      {"ADiskPromptWithAControlCharacter",
       "disk disk\\tone\x01two\nfinished 0\n",
       {{"naxui_diskChangeMessage",
         "<result><disk_message>disk\tone" + kReplacement + "two</disk_message></result>"},
        exitMessage("0")}},
      {"AConflictingProcessWithAnEscapeCharacter",
       "error 19 proc\x1bname\nerror 19 caf\xc3\xa9 caf\xc3\nfinished 0\n",
       {{"naxui_errorMessage", "<error><error_code>19</error_code><conflicting_process>proc" +
                                   kReplacement + "name</conflicting_process></error>"},
        {"naxui_errorMessage", "<error><error_code>19</error_code><conflicting_process>caf\xc3\xa9 "
                               "caf" + kReplacement + "</conflicting_process></error>"},
        exitMessage("0")}},
      {"AnExitCodeWithAControlCharacter", "finished 0\x01\n", {exitMessage("0" + kReplacement)}},
      {"AnExitCodeThatIsNotUtf8", "finished 0\xff\n", {exitMessage("0" + kReplacement)}},
      {"AnExitCodeAndConflictingProcessThatAreNotUtf8",
       "packet 13 19 0 0 0 A\xff\n",
       {{"naxui_exitMessage", "<exit><exit_code>A" + kReplacement +
                                  "</exit_code><conflicting_process>A" + kReplacement +
                                  "</conflicting_process></exit>"}}},
      {"APayloadIdWithBytesAndCharactersXmlCannotCarry",
       "payload P\xff\xfe\x01\xef\xbf\xbe.\nfinished 0\n",
       {{"naxui_progressUpdate",
         progressBody("P" + kReplacement + kReplacement + kReplacement + kReplacement + ".",
                      "0.000000", "0.000000")},
        exitMessage("0")}},
  };
  return cases;
}

class ListenerScenario : public listenertest::ListenerTest,
                         public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(ListenerScenario, RelaysEachPacketAsItsMessage) {
  ASSERT_TRUE(startDEListenThread());
  EngineChild engine;
  ASSERT_TRUE(engine.play(GetParam().scenario));
  ASSERT_TRUE(listenertest::listenerGone()) << engine.record();
  EXPECT_EQ(engine.wait(), 0) << engine.record();

  // Every message is a document any XML reader accepts.
  for (const std::string& text : collector().texts_copy()) {
    std::string error;
    platform::XmlDocument* document = platform::parseXmlText(text, &error);
    EXPECT_NE(document, nullptr) << error << "\n" << text;
    platform::freeXmlDocument(document);
  }
  std::vector<Received> got = receivedMessages();
  const std::vector<Received>& want = GetParam().expected;
  ASSERT_EQ(got.size(), want.size()) << engine.record();
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].message, want[i].message) << "message " << i;
    EXPECT_EQ(got[i].body, want[i].body) << "message " << i;
  }
  EXPECT_FALSE(listenertest::listenerRegistered());
  for (std::thread::id thread : collector().threads_copy()) {
    EXPECT_NE(thread, std::this_thread::get_id()) << "the callback runs on the listener thread";
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, ListenerScenario, ::testing::ValuesIn(scenarioCases()),
                         [](const ::testing::TestParamInfo<ScenarioCase>& info) {
                           return std::string(info.param.label);
                         });

class ListenerEngineRun : public listenertest::ListenerTest {};

TEST_F(ListenerEngineRun, AMessageIsTheWholeCommandDocumentFromTheTemplate) {
  ASSERT_TRUE(startDEListenThread());
  EngineChild engine;
  ASSERT_TRUE(engine.play("update 0.5 0.25 P1\nfinished 0\n"));
  ASSERT_TRUE(listenertest::listenerGone());
  std::vector<std::string> texts = collector().texts_copy();
  // One message for the update and one for the final packet; only the first is compared in full.
  ASSERT_EQ(texts.size(), 2u);
  // The comparison is exact down to the two-space indentation and the final newline, so a change
  // in how the document is written out shows here even if its meaning stays the same. The other
  // tests compare only name and body.
  EXPECT_EQ(texts[0],
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<command>\n"
            "  <message>naxui_progressUpdate</message>\n"
            "  <sourceID>NAXNative</sourceID>\n"
            "  <targetID>InstallerUI</targetID>\n"
            "  <targetType>appletSWF</targetType>\n"
            "  <targetVersion>2.0</targetVersion>\n"
            "  <sourceVersion>1.0</sourceVersion>\n"
            "  <isAsync>true</isAsync>\n"
            "  <enableLog>true</enableLog>\n"
            "  <xmlData>\n"
            "    <progress>\n"
            "      <payloadid>P1</payloadid>\n"
            "      <payload_progress>0.500000</payload_progress>\n"
            "      <total_progress>0.250000</total_progress>\n"
            "    </progress>\n"
            "  </xmlData>\n"
            "  <windowID>7</windowID>\n"
            "</command>\n");
  // The template itself is not marked by the messages made from it.
  MessageObject kept = NaxApplet::getInstance()->copyReplyTemplate();
  // The posted text above says appletSWF, true and naxui_progressUpdate where the stored template
  // still says applet, false and startApplet. Each message therefore has to be filled in on a
  // copy; writing to the shared object would carry one message's values into the next.
  EXPECT_EQ(kept.targetType, "applet");
  EXPECT_FALSE(kept.isAsync);
  EXPECT_EQ(kept.message, "startApplet");
}

TEST_F(ListenerEngineRun, HugeProgressValuesAreWrittenOutInFixedNotation) {
  ASSERT_TRUE(startDEListenThread());
  EngineChild engine;
  // Neither value is a sensible share of progress: the listener is expected to pass on what the
  // engine sends without limiting it to the range from 0 to 1.
  ASSERT_TRUE(engine.play("update 1e300 -2.5 P1\nfinished 0\n"));
  ASSERT_TRUE(listenertest::listenerGone());
  std::vector<Received> got = receivedMessages();
  ASSERT_EQ(got.size(), 2u);
  const std::string& body = got[0].body;
  const std::string open = "<payload_progress>";
  // Cuts the number out of the body: first everything after the opening tag, then up to the next
  // angle bracket.
  std::string value = body.substr(body.find(open) + open.size());
  value = value.substr(0, value.find('<'));
  // 1e300 has 301 digits before the point, and the point with six decimals adds 7, so the text is
  // 308 characters long. Whatever buffer the number is formatted in has to hold that much.
  EXPECT_EQ(value.size(), 301u + 7u) << value;
  // The double nearest to 1e300 is not exactly that power of ten, and its exact digits begin this
  // way. Exponent notation or digits padded with zeros would not match.
  EXPECT_EQ(value.find("1000000000000000052"), 0u) << value;
  EXPECT_EQ(value.substr(value.size() - 7), ".000000");
  // The negative total keeps its sign and gets the same six decimals.
  EXPECT_NE(body.find("<total_progress>-2.500000</total_progress>"), std::string::npos);
}

TEST_F(ListenerEngineRun, TheDiskPromptIsAcknowledgedWithTheFixedText) {
  ASSERT_TRUE(startDEListenThread());
  EngineChild engine;
  ASSERT_TRUE(engine.play("disk Disk 2\nfinished 0\n"));
  ASSERT_TRUE(listenertest::listenerGone());
  // The engine's record is read after the process has ended, so the line searched for below has
  // been written by then.
  EXPECT_EQ(engine.wait(), 0);
  // The record writes the newline at the end of a packet's text as a backslash and an n, followed
  // by the real end of the line. The 1 is the id of the packet the engine received.
  EXPECT_NE(engine.record().find("received 1 Acknowledgment to Deployment Engine\\n\n"),
            std::string::npos)
      << engine.record();
}

TEST_F(ListenerEngineRun, TheDefaultScenarioDeploysEveryPayloadOfTheDocument) {
  ASSERT_TRUE(startDEListenThread());
  EngineChild engine;
  // No scenario is passed, so the engine plays its default one, built from the payloads of the
  // deployment document.
  ASSERT_TRUE(engine.start({"--record=" + EngineChild::recordPath(), "--languages=fr_FR"}));
  ASSERT_TRUE(listenertest::listenerGone());
  EXPECT_EQ(engine.wait(), 0);

  std::vector<Received> got = receivedMessages();
  // With two payloads each counts for half of the total: P1 at 0.5 gives 0.25, P1 complete gives
  // 0.5, and P2 at 0.5 gives 0.5 + 0.25 = 0.75. The start of P2 resets the payload's share to zero
  // but keeps the total at 0.5.
  std::vector<Received> want = {
      {"naxui_progressUpdate", progressBody("P1", "0.000000", "0.000000")},
      {"naxui_progressUpdate", progressBody("P1", "0.500000", "0.250000")},
      {"naxui_diskChangeMessage",
       "<result><disk_message>Insert the disk that holds P1</disk_message></result>"},
      {"naxui_progressUpdate", progressBody("P1", "1.000000", "0.500000")},
      {"naxui_progressUpdate", progressBody("P2", "0.000000", "0.500000")},
      {"naxui_progressUpdate", progressBody("P2", "0.500000", "0.750000")},
      {"naxui_progressUpdate", progressBody("P2", "1.000000", "1.000000")},
      {"naxui_operationalResults",
       "<result><payload><id>P1</id><status>0</status></payload>"
       "<payload><id>P2</id><status>0</status></payload></result>"},
      exitMessage("0")};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].message, want[i].message) << i;
    EXPECT_EQ(got[i].body, want[i].body) << i;
  }
  // What it was given, for the launch command's tests.
  const std::string record = engine.record();
  // This argument and the next were not passed by the test; starting the engine adds them.
  EXPECT_NE(record.find("arg --deploymentFile=" + naxtest::sandboxDir() + "/deploy.xml\n"),
            std::string::npos);
  EXPECT_NE(record.find("arg --userWOXPath=" + naxtest::sandboxDir() + "\n"), std::string::npos);
  EXPECT_NE(record.find("arg --languages=fr_FR\n"), std::string::npos);
  // Only the beginning of the document is compared; what follows the second payload is left open.
  EXPECT_NE(record.find("document <deployment><payload id=\"P1\"/><payload id=\"P2\"/>"),
            std::string::npos)
      << record;
}

TEST_F(ListenerEngineRun, PauseHoldsTheEngineUntilResume) {
  ASSERT_TRUE(startDEListenThread());
  EngineChild engine;
  // The step time slows the engine down, so that the pause can reach it in the middle of the run.
  ASSERT_TRUE(engine.start({"--record=" + EngineChild::recordPath(), "--step-ms=100"}));
  // Three of the nine messages have arrived, so the channel is open and most of the run still lies
  // ahead when the pause is sent.
  ASSERT_TRUE(collector().waitFor(3, 10s));
  sendMessageToDE(kID_Pause);
  // Messages already on their way may still come in after the request, so the count is taken only
  // after they have had time to settle.
  std::this_thread::sleep_for(300ms);
  const std::size_t held = collector().count();
  // Five steps of 100 ms fit into this time, so an engine that ignored the pause would have added
  // messages.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(collector().count(), held) << "nothing arrives while the engine is paused";
  sendMessageToDE(kID_Resume);
  ASSERT_TRUE(listenertest::listenerGone());
  EXPECT_EQ(engine.wait(), 0);
  std::vector<Received> got = receivedMessages();
  // Nine is the full count of the default scenario, so the pause lost nothing. It also shows that
  // the engine's acknowledgements of pause and resume are only logged, not relayed to the host.
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got.back().body, exitMessage("0").body);
  const std::string record = engine.record();
  EXPECT_NE(record.find("received 6 Request to pause to Deployment Engine\\n\n"),
            std::string::npos);
  EXPECT_NE(record.find("received 7 Request to resume to Deployment Engine\\n\n"),
            std::string::npos);
  const std::string log = flushedLog();
  EXPECT_NE(log.find("Received Acknowledgement from Deployment : Paused"), std::string::npos);
  EXPECT_NE(log.find("Received Acknowledgement from Deployment : Resumed"), std::string::npos);
}

TEST_F(ListenerEngineRun, AbortEndsTheDeploymentWithItsExitCode) {
  ASSERT_TRUE(startDEListenThread());
  EngineChild engine;
  ASSERT_TRUE(engine.start({"--record=" + EngineChild::recordPath(), "--step-ms=100"}));
  // The first message proves that the channel is open on both sides; a request sent over a closed
  // channel would be lost.
  ASSERT_TRUE(collector().waitFor(1, 10s));
  sendMessageToDE(kID_Abort);
  ASSERT_TRUE(listenertest::listenerGone());
  EXPECT_EQ(engine.wait(), 0);
  std::vector<Received> got = receivedMessages();
  ASSERT_FALSE(got.empty());
  // How many messages got through before the abort depends on timing, so only an upper bound is
  // checked: the full run would give nine.
  EXPECT_LT(got.size(), 9u);
  EXPECT_EQ(got.back().message, "naxui_exitMessage");
  // The abort shows in the final packet's code, 1 instead of 0, while the engine's process itself
  // still exits with 0.
  EXPECT_EQ(got.back().body, exitMessage("1").body);
  EXPECT_NE(engine.record().find("received 8 Request to abort to Deployment Engine\\n\n"),
            std::string::npos);
}

TEST_F(ListenerEngineRun, TheListenerLogsEveryPacketItHandles) {
  ASSERT_TRUE(startDEListenThread());
  EngineChild engine;
  // The two progress types at the end are both ignored but logged differently: 3 as information,
  // 11 as a warning about an unhandled type.
  ASSERT_TRUE(engine.play("payload P1\nerror 4 bad\nrollback rb\nresults-start\nresult r\n"
                          "results-end\nrestart\npacket 12 0 0 0 0\nprogress 3 0 0\n"
                          "progress 11 0 0\nfinished 0\n"));
  ASSERT_TRUE(listenertest::listenerGone());
  const std::string log = flushedLog();
  // Each line is searched for on its own, so their order in the log is not checked, but spaces and
  // doubled newlines are part of the match.
  for (const char* line : {
           "[INFO] NAXNative -  IPC Listen thread STARTED...\n",
           "[INFO] NAXNative - Received a progress packet from deployment\n\n",
           "[ERROR] NAXNative - Faced Error in Deployment engine:bad\n\n",
           "[INFO] NAXNative - Received Rollback Message :rb\n",
           "[INFO] NAXNative - Got kID_StartOperationResults\n\n",
           "[INFO] NAXNative - Got kID_OperationResults\n\n",
           "[INFO] NAXNative - Got kID_EndOperationResults\n\n",
           "[INFO] NAXNative - Got Request For Restart message ...\n\n",
           "[INFO] NAXNative - Unhandled DE message:mid (12)\n\n",
           "[INFO] NAXNative -  sendProgressUpdate <<>> ignored progressType 3\n\n",
           "[WARN] NAXNative -  sendProgressUpdate <<>> un handled progressType(11) ignored.\n",
           "[INFO] NAXNative - 0 : Deployment has finished\n\n",
           "[INFO] NAXNative - END DEListenThread\n",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n---\n" << log;
  }
}

}  // namespace
