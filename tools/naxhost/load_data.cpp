/*
 * Builds the load data document from the three option values, each passed through escapeXmlText()
 * before it is placed between its tags.
 */
#include "naxhost/load_data.h"

#include "naxhost/xml_text.h"

namespace naxhost {

std::string buildLoadData(const LoadDataOptions& options) {
  return "<LoadData><CommandLineArguments>"
         "<appletID>" + escapeXmlText(options.appletID) + "</appletID>"
         "<appletVersion>" + escapeXmlText(options.appletVersion) + "</appletVersion>"
         "<appletDIR>" + escapeXmlText(options.appletDIR) + "</appletDIR>"
         "</CommandLineArguments></LoadData>";
}

}  // namespace naxhost
