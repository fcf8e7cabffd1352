/*
 * Hands pool handles to and from the platform layer, keeping none.
 */
#include "utils/autorelease_pools.h"

void utilOpenAutoreleasePool(UtilAutoreleasePool* out) { *out = platform::poolCreate(); }

void utilCloseAutoreleasePool(UtilAutoreleasePool pool) { platform::poolRelease(pool); }
