// Whole writes to an open descriptor.
//
// Thread: any thread.
#pragma once

#include <cstddef>

namespace platform {

// Writes all size bytes of data to fd, going on after short writes and EINTR.
// False on any error (or a write that makes no progress); part of the data may
// then have been written.
bool writeAll(int fd, const void* data, std::size_t size);

}  // namespace platform
