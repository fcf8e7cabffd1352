// Texts from the media, the databases and the machine that XML cannot carry
// (control characters, U+FFFE, U+FFFF) in the replies built from them: each
// reply is refused whole, as one with a text that is not UTF-8 is, with the
// generic error after "Error in generating xml", never a document that no
// XML reader accepts and never a list with the element left out.
#include <functional>
#include <optional>
#include <string>

#include "commands/command_fixture.h"
#include "support/test_env.h"

namespace commandtest {
namespace {

const std::string kProduct = naxsample::kSampleProductID;
const std::string kCore = "{STUDIO-CORE-2.0}";
const std::string kRuntime = naxsample::kSampleRuntimeID;

std::string payloadArgs(const std::string& id) {
  return naxargs("<payloadid>" + id + "</payloadid>");
}

// What a row plants: the sample media and machine, changed.
struct Sandbox {
  naxsample::MediaContent media = naxsample::sampleMedia();
  naxsample::MachineContent machine = naxsample::sampleMachine();
  std::optional<naxsample::QmrContent> qmr;
};

void setPayloadData(naxsample::MachineContent* machine, const std::string& id,
                    const std::string& key, const std::string& value) {
  for (naxsample::InstalledPayloadData& row : machine->payloadData) {
    if (row.payloadID == id && row.key == key) row.value = value;
  }
}

struct StoredTextCase {
  const char* label;
  std::function<void(Sandbox*)> plant;
  std::string command;
  std::string arguments;
  std::string level;  // of "Error in generating xml"
};

void PrintTo(const StoredTextCase& c, std::ostream* out) { *out << c.label; }

const StoredTextCase kCases[] = {
    {"licence_text",
     [](Sandbox* s) {
       for (naxsample::MediaEula& eula : s->media.eulas) {
         if (eula.language == "en_US") eula.text = std::string("ab\x01" "cd\x0b" "ef");
       }
     },
     "nax_getEula", naxargs("<eula_language>en_US</eula_language>"), "FATAL"},
    {"licence_language",
     [](Sandbox* s) { s->media.eulas.push_back({kProduct, "fr\x1b", std::string("texte")}); },
     "nax_getEulaLanguages", "", "ERROR"},
    {"payload_record_with_u_fffe",
     [](Sandbox* s) { s->media.payloads[1].name = std::string("Studio Suite Help\xEF\xBF\xBE"); },
     "nax_getPayloads", "", "FATAL"},
    {"payload_record_with_a_control_character",
     [](Sandbox* s) { s->media.payloads[2].version = std::string("1.4\x0c"); }, "nax_getPayloads",
     "", "FATAL"},
    {"branding_text",
     [](Sandbox* s) { s->media.branding.push_back({kCore, "tagline", std::string("Made\x01here")}); },
     "nax_getMediaBranding",
     naxargs("<resourceType>tagline</resourceType><payloadid>" + kCore + "</payloadid>"), "FATAL"},
    {"dependency_record",
     [](Sandbox* s) { s->media.dependencies[0].productName = std::string("Shared\x02Runtime"); },
     "nax_getPayloadDependency", payloadArgs(kCore), "ERROR"},
    {"legacy_folder_name",
     [](Sandbox* s) { s->media.legacyTree.push_back({"KT9/extentions/Filters\x01", {}}); },
     "nax_getLegacyPayloads", "", "FATAL"},
    {"install_language_of_a_payload",
     [](Sandbox* s) { setPayloadData(&s->machine, kRuntime, "installLanguage", "en\x01US"); },
     "nax_getPayloadsInfo", "", "FATAL"},
    {"stored_install_folder",
     [](Sandbox* s) {
       setPayloadData(&s->machine, kRuntime, "INSTALLDIR", "/Library/Shared\x1fRuntime");
     },
     "nax_getInstalledPathOfPayload", payloadArgs(kRuntime), "ERROR"},
    {"stored_rlm_path",
     [](Sandbox* s) {
       setPayloadData(&s->machine, kRuntime, "RLMConfigPath", "/Library/rlm\xEF\xBF\xBF.cfg");
     },
     "nax_getRLMConfigPathofPayloadFromPDB", payloadArgs(kRuntime), "ERROR"},
    {"stored_rlm_path_in_qmr",
     [](Sandbox* s) {
       s->qmr = naxsample::QmrContent{{{"1", kRuntime, "RLMConfigPath", std::string("/rlm\x7f\x08")}}};
     },
     "nax_getRLMConfigPathOfPayloadFromQMR", payloadArgs(kRuntime), "ERROR"},
};

class StoredTextTest : public CommandTest, public ::testing::WithParamInterface<StoredTextCase> {};

TEST_P(StoredTextTest, IsRefusedWithTheGenericReply) {
  const StoredTextCase& c = GetParam();
  Sandbox sandbox;
  c.plant(&sandbox);
  writeMedia(sandbox.media);
  writeMachine(sandbox.machine);
  if (sandbox.qmr) {
    std::string path, error;
    ASSERT_TRUE(naxsample::machineQmrDatabasePath(&path));
    ASSERT_TRUE(naxsample::writeQmrDatabase(path, *sandbox.qmr, &error)) << error;
  }
  initialize();
  ASSERT_EQ(replyValue(startInstall(), "//result/media_signature"), kProduct);
  EXPECT_EQ(send(c.command, c.arguments), kGeneric);
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, c.level, "Error in generating xml")) << log;
}

INSTANTIATE_TEST_SUITE_P(Texts, StoredTextTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StoredTextCase>& info) {
                           return std::string(info.param.label);
                         });

// What XML does carry goes into the reply as it is: tabs, line feeds,
// delete and the characters above it.
TEST_F(CommandTest, TextsXmlCarriesAreAnsweredUnchanged) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  const std::string text = "a\tb\nc\x7f\xC2\x85\xEF\xBF\xBD\xF4\x8F\xBF\xBF";
  for (naxsample::MediaEula& eula : media.eulas) {
    if (eula.language == "en_US") eula.text = text;
  }
  startOn(media);
  const std::string reply = send("nax_getEula", naxargs("<eula_language>en_US</eula_language>"));
  EXPECT_EQ(reply, resultOne("eula", text));
  EXPECT_EQ(replyValue(reply, "//result/eula"), text);
}

}  // namespace
}  // namespace commandtest
