// Benchmarks run against a private HOME and NAXNATIVE_ROOT below a temporary
// folder, made when the benchmark binary starts and removed when it ends.
#pragma once

#include <string>

namespace naxbench {

const std::string& sandboxDir();
std::string homeDir();
std::string rootDir();

}  // namespace naxbench
