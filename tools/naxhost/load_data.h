// The load data the host stand-in hands to initializeApplet.
#pragma once

#include <string>

namespace naxhost {

struct LoadDataOptions {
  std::string appletID = "NAXNative";
  std::string appletVersion = "1.0";
  std::string appletDIR;
};

// <LoadData><CommandLineArguments><appletID/>...</CommandLineArguments></LoadData>
std::string buildLoadData(const LoadDataOptions& options);

}  // namespace naxhost
