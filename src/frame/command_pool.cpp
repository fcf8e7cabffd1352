/*
 * Forwards creating and releasing a pool to the platform layer.
 */
#include "frame/command_pool.h"

AutoreleasePoolHandle utilCreateAutoreleasePool() { return platform::poolCreate(); }

void utilReleaseAutoreleasePool(AutoreleasePoolHandle pool) { platform::poolRelease(pool); }
