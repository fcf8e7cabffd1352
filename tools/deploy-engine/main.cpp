// deploy-engine: a stand-in for the deployment engine. It takes the engine's
// command line (--deploymentFile=PATH --userWOXPath=PATH, then the host's own
// arguments), reads the deployment document, opens the deploy FIFO pair as
// the engine's side with the library's message-pipe code, and plays a
// scenario of packets while it answers pause, resume and abort.
//
// Options of the stand-in itself, also taken from the environment:
//   --scenario=FILE   (NAX_DEPLOY_ENGINE_SCENARIO) play FILE instead of the
//                     default scenario (deploy-engine/scenario.h)
//   --record=FILE     (NAX_DEPLOY_ENGINE_RECORD) write what it was given and
//                     what it heard to FILE (deploy-engine/record.h)
//   --step-ms=N       (NAX_DEPLOY_ENGINE_STEP_MS) pause between steps,
//                     default 20
// Every other argument is taken as one of the host's and only recorded.
//
// Exit status: 0 when the scenario was played (or aborted), an exit step's
// code, 1 when a wait ran out, 2 for a bad command line or scenario, 3 when
// the channel could not be opened.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "deploy-engine/deployment_document.h"
#include "deploy-engine/player.h"
#include "deploy-engine/record.h"
#include "deploy-engine/scenario.h"

namespace {

constexpr long kDefaultStepMs = 20;

struct Options {
  std::string deploymentFile;
  std::string userWOXPath;
  std::string scenario;
  std::string record;
  long stepMs = kDefaultStepMs;
};

std::string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool takeValue(const std::string& arg, const char* option, std::string* value) {
  const std::string prefix = std::string(option) + "=";
  if (arg.compare(0, prefix.size(), prefix) != 0) return false;
  *value = arg.substr(prefix.size());
  return true;
}

bool parseStepMs(const std::string& text, long* value) {
  char* end = nullptr;
  long parsed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || parsed < 0) return false;
  *value = parsed;
  return true;
}

bool parseOptions(int argc, char** argv, Options* options) {
  options->scenario = fromEnvironment("NAX_DEPLOY_ENGINE_SCENARIO");
  options->record = fromEnvironment("NAX_DEPLOY_ENGINE_RECORD");
  std::string stepMs = fromEnvironment("NAX_DEPLOY_ENGINE_STEP_MS");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (takeValue(arg, "--deploymentFile", &options->deploymentFile)) continue;
    if (takeValue(arg, "--userWOXPath", &options->userWOXPath)) continue;
    if (takeValue(arg, "--scenario", &options->scenario)) continue;
    if (takeValue(arg, "--record", &options->record)) continue;
    if (takeValue(arg, "--step-ms", &stepMs)) continue;
  }
  if (!stepMs.empty() && !parseStepMs(stepMs, &options->stepMs)) {
    std::fprintf(stderr, "deploy-engine: bad step time %s\n", stepMs.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, &options)) return 2;

  engine::Record record;
  if (!options.record.empty() && !record.open(options.record)) {
    std::fprintf(stderr, "deploy-engine: cannot write the record %s\n", options.record.c_str());
    return 2;
  }
  for (int i = 0; i < argc; ++i) record.add("arg", argv[i]);

  std::string document;
  std::vector<std::string> payloadIds;
  std::string documentError;
  bool haveDocument = false;
  if (options.deploymentFile.empty()) {
    documentError = "no --deploymentFile= argument";
  } else {
    haveDocument = engine::readDeploymentDocument(options.deploymentFile, &document, &payloadIds,
                                                  &documentError);
  }
  if (!document.empty() || haveDocument) record.add("document", document);
  if (!haveDocument) record.add("document-error", documentError);

  std::vector<engine::Step> steps;
  if (!options.scenario.empty()) {
    std::ifstream in(options.scenario);
    std::string error;
    if (!in || !engine::parseScenario(in, payloadIds, &steps, &error)) {
      std::fprintf(stderr, "deploy-engine: bad scenario %s: %s\n", options.scenario.c_str(),
                   in ? error.c_str() : "cannot read it");
      return 2;
    }
  } else if (haveDocument) {
    steps = engine::defaultScenario(payloadIds);
  } else {
    // A real engine reports a document it cannot use and ends.
    std::fprintf(stderr, "deploy-engine: %s\n", documentError.c_str());
    steps = engine::failedDocumentScenario(documentError);
  }

  engine::Player player(&record, options.stepMs);
  std::string error;
  if (!player.open(&error)) {
    std::fprintf(stderr, "deploy-engine: cannot open the deploy channel: %s\n", error.c_str());
    return 3;
  }
  return player.play(steps);
}
