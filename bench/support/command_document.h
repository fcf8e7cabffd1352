// The smallest command document a host sends in the benchmarks: the library
// answers it like a full one (the fields it leaves out are empty).
#pragma once

#include <string>

namespace naxbench {

inline std::string commandDocument(const std::string& name, const std::string& arguments) {
  return "<command><targetID>NAXNative</targetID><sourceID>bench</sourceID><message>" + name +
         "</message><xmlData>" + arguments + "</xmlData></command>";
}

}  // namespace naxbench
