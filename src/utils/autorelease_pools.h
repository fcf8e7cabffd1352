// Autorelease pools for code that wants one around a stretch of work, such as
// each turn of the deployment listener.
//
// Thread: a pool belongs to the thread that opened it and must be closed on
// that thread, inner pools before outer ones.
#pragma once

#include "platform/autorelease_pool.h"

using UtilAutoreleasePool = platform::AutoreleasePoolHandle;

// *out = a new innermost pool of the calling thread.
void utilOpenAutoreleasePool(UtilAutoreleasePool* out);

// Releases a pool made by utilOpenAutoreleasePool on this thread, and with it
// every object autoreleased into it. Null is ignored.
void utilCloseAutoreleasePool(UtilAutoreleasePool pool);
