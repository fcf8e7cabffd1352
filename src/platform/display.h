// The main display's size.
//
// Thread: any thread; a new X connection on every call, closed before it
// returns, together with the one thread that bounds its wait. Nothing here
// logs.
#pragma once

#include <chrono>

namespace platform {

// The longest the display question takes in all: connecting, the server's
// setup answer and the RandR queries.
constexpr std::chrono::milliseconds kDisplayAnswerBound{2000};

// The size in pixels of the X display named by DISPLAY, asked over XCB:
// the CRTC of RandR's primary output when there is one, else the default
// screen's size. No DISPLAY, a form of it that is not reached (see
// x_display_socket.h), no connection to it, or a server that has not
// answered within kDisplayAnswerBound: 0 x 0, as a machine without a display
// answers. When it returns, no descriptor and no thread of the question is
// left.
void mainDisplaySize(unsigned* width, unsigned* height);

}  // namespace platform
