/*
 * Copies the applet's identity from the load data into its fields, driven by a table that pairs
 * each query with a target member and a warning. Missing or unparsable load data ends the work
 * early with a warning.
 */
#include "frame/load_data.h"

#include "frame/applet.h"
#include "frame/logger.h"
#include "frame/xml_parser.h"

namespace {
constexpr const char* kComponent = "NAXNative";

struct LoadDataField {
  const char* query;
  // A pointer to member, so one loop can fill different fields of whichever applet is passed in.
  std::string Applet::*field;
  const char* missingWarning;
};

constexpr LoadDataField kLoadDataFields[] = {
    {"//CommandLineArguments/appletID", &Applet::appletID,
     "Could not fetch Applet ID not present from load data"},
    {"//CommandLineArguments/appletVersion", &Applet::appletVersion,
     "Could not fetch Applet Version from load data"},
    {"//CommandLineArguments/appletDIR", &Applet::appletDIR,
     "Could not fetch Applet Directory from load data"},
};
}  // namespace

void readLoadData(const char* loadData, Applet* applet) {
  Logger* logger = Logger::getInstance();
  if (loadData == nullptr) {
    logger->warn(kComponent, "No load data specified. The applet may not work properly");
    return;
  }
  XMLParser parser;
  if (!parser.initWithXMLString(loadData)) {
    logger->warn(kComponent, "Load data is not a valid xml. The applet may not work properly");
    return;
  }
  for (const LoadDataField& entry : kLoadDataFields) {
    // A missing element only logs its warning; the loop goes on to the remaining fields.
    if (!parser.stringValueForXQuery(entry.query, &(applet->*entry.field))) {
      logger->warn(kComponent, "%s", entry.missingWarning);
    }
  }
}
