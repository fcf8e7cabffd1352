// The autorelease pool every command runs in: whatever a handler leaves to
// the current pool (unattached XML elements, temporaries) is released before
// its reply reaches the host.
#pragma once

#include "platform/autorelease_pool.h"

using AutoreleasePoolHandle = platform::AutoreleasePoolHandle;

// A new pool on the calling thread. Never null.
AutoreleasePoolHandle utilCreateAutoreleasePool();
// Releases the pool and every object autoreleased into it since it was made.
void utilReleaseAutoreleasePool(AutoreleasePoolHandle pool);
