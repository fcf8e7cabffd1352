// Autorelease pools: per-thread scopes that own the objects handed to them
// and release them when the pool is released.
//
// Pools nest per thread. An object autoreleased goes into the innermost pool of
// the calling thread. Releasing a pool first releases every pool made inside it
// on the same thread that is still open (inner pools first), then the objects
// of the pool itself, last autoreleased first. An object that gets an owner
// (an XML node attached to a parent, for instance) is taken back out of its
// pool with poolForget so that it is not released twice.
//
// An object autoreleased while the thread has no pool is released when the
// thread ends, so nothing made outside a pool leaks.
//
// Thread: every function acts on the calling thread's pools only.
#pragma once

namespace platform {

struct AutoreleasePool;
using AutoreleasePoolHandle = AutoreleasePool*;
using ReleaseFunction = void (*)(void* object);

// A new innermost pool of the calling thread. Never null.
AutoreleasePoolHandle poolCreate();

// Releases the pool and, with it, every object autoreleased into it. A handle
// that is not an open pool of this thread is ignored. Null is ignored.
void poolRelease(AutoreleasePoolHandle pool);

// Hands the object to the calling thread's innermost pool; release(object) runs
// when that pool is released. Null objects are ignored.
void autorelease(void* object, ReleaseFunction release);

// Takes the object out of whichever pool of the calling thread holds it; true
// when one did. The object is not released.
bool poolForget(void* object);

// The number of pools open on the calling thread (for tests and checks).
int poolDepth();

// RAII form: a pool for the life of the scope.
class AutoreleaseScope {
 public:
  AutoreleaseScope() : pool_(poolCreate()) {}
  ~AutoreleaseScope() { poolRelease(pool_); }
  AutoreleaseScope(const AutoreleaseScope&) = delete;
  AutoreleaseScope& operator=(const AutoreleaseScope&) = delete;

 private:
  AutoreleasePoolHandle pool_;
};

}  // namespace platform
