// The frame's own cost per command: a processMessage round trip of a command
// that is not registered, beside the libxml2 work that the same document
// cannot avoid (parse it, build and serialise a small reply), in one run.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "frame/host_interface.h"
#include "support/bench_env.h"

namespace {

const std::string kCommand =
    "<command><targetType>applet</targetType><targetID>NAXNative</targetID>"
    "<targetVersion>1.0</targetVersion><sourceID>bench</sourceID>"
    "<sourceVersion>1.0</sourceVersion><message>nax_noSuchCommand</message>"
    "<xmlData><naxargs><payloadid>{0000-1111}</payloadid></naxargs></xmlData>"
    "<isAsync>false</isAsync><enableLog>true</enableLog><windowID>w</windowID></command>";

void BM_ProcessMessageNotFound(benchmark::State& state) {
  naxbench::sandboxDir();
  initializeApplet(nullptr, nullptr);
  for (auto _ : state) {
    char* reply = processMessage(kCommand.c_str());
    benchmark::DoNotOptimize(reply);
    freeMemory(reply);
  }
  finalizeApplet();
}
BENCHMARK(BM_ProcessMessageNotFound);

// Baseline: parse the command, read its fields by walking the tree, build a
// one-element reply document and serialise it pretty-printed.
void BM_RawLibxml2ParseAndSerialise(benchmark::State& state) {
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(kCommand.data(), static_cast<int>(kCommand.size()), nullptr,
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NODICT);
    for (xmlNodePtr child = xmlDocGetRootElement(doc)->children; child; child = child->next) {
      xmlChar* text = xmlNodeGetContent(child);
      benchmark::DoNotOptimize(text);
      xmlFree(text);
    }
    xmlFreeDoc(doc);
    xmlDocPtr reply = xmlReadMemory("<error></error>", 15, nullptr, nullptr, XML_PARSE_NODICT);
    xmlNodeSetContent(xmlDocGetRootElement(reply),
                      reinterpret_cast<const xmlChar*>("Error method not found."));
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(reply, &out, &size, "UTF-8", 1);
    benchmark::DoNotOptimize(out);
    xmlFree(out);
    xmlFreeDoc(reply);
  }
}
BENCHMARK(BM_RawLibxml2ParseAndSerialise);

}  // namespace
