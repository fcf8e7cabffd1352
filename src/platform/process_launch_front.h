// Bringing a launched program to the front, for the launch that asks for it.
//
// This system has no counterpart of a process registry that a program joins
// when its user interface is up, nor of a call that puts a process in front:
// a program counts as shown as soon as it runs, and putting it in front is
// left to the window manager, which gives the window of a newly started
// program the focus by itself where an X or Wayland session exists (raising a
// particular window would need the display connection and a search for the
// program's window, which this layer does not make). On a machine without a
// desktop there is nothing to raise.
//
// Thread: any thread.
#pragma once

namespace platform {

enum class FrontPresence {
  kShown,   // the program runs and can be put in front
  kNotYet,  // not yet; ask again later
  kGone,    // it has ended (or was never launched through the reaper); it never will
};

// Where the program of pid, started with spawnDetachedProgram, stands.
FrontPresence frontPresence(int pid);

// Puts the program of pid in front; true when it is there (or nothing needs
// to be done), false when it could not be done.
bool bringProcessToFront(int pid);

// Test seam: the two operations above, so that a test can give a program that
// shows up late or never, or one that cannot be put in front. nullptr restores
// the system's own. Set it before the code under test runs.
struct FrontProcessOps {
  FrontPresence (*presence)(int pid);
  bool (*bringToFront)(int pid);
};
void setFrontProcessOpsForTesting(const FrontProcessOps* ops);

}  // namespace platform
