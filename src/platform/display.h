// The main display's size.
//
// Thread: any thread; a new X connection on every call, closed before it
// returns. Nothing here logs.
#pragma once

namespace platform {

// The size in pixels of the X display named by DISPLAY, asked over XCB:
// the CRTC of RandR's primary output when there is one, else the default
// screen's size. No DISPLAY, or no connection to it: 0 x 0, as a machine
// without a display answers.
void mainDisplaySize(unsigned* width, unsigned* height);

}  // namespace platform
