/*
 * Keeps one failure text per thread, so concurrent openings cannot overwrite each other's.
 */
#include "deploy/pipes/channel_failure.h"

namespace naxpipes {
namespace {
thread_local std::string t_reason;
}

std::string lastChannelFailure() { return t_reason; }

void setChannelFailure(const std::string& reason) { t_reason = reason; }

}  // namespace naxpipes
