// The deployment FIFO pair has fixed names in /tmp; benchmarks remove it
// before and after a run so that no stale FIFO or planted file is found.
#pragma once

#include <filesystem>
#include <system_error>

#include "deploy/pipes/fifo_pair.h"

namespace naxbench {

inline void removeDeployFifos() {
  for (const char* path : {naxpipes::kDeployWoxReadsPath, naxpipes::kDeployWoxWritesPath}) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

}  // namespace naxbench
