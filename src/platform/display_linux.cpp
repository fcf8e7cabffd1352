/*
 * Asks the X server for a display size in two stages. mainDisplaySize connects, finds the default
 * screen and passes its root window to primaryOutputSize, which follows RandR from primary output
 * to CRTC. If any link of that chain is absent, the screen's own size is used. Smart pointers free
 * the replies and close the connection on every return path.
 */
#include "platform/display.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

struct ConnectionDeleter {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
struct ReplyDeleter {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyDeleter>;

// The size of the CRTC that shows RandR's primary output; false when the
// server has no RandR, no primary output or the output shows on no CRTC.
bool primaryOutputSize(xcb_connection_t* connection, xcb_window_t root, unsigned* width,
                       unsigned* height) {
  // This reply belongs to the connection's cache and must not be freed, so it stays a raw pointer,
  // unlike the replies below.
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
  if (randr == nullptr || !randr->present) return false;
  // Passing null for the error means a failed request simply yields a null reply, which the next
  // check catches.
  Reply<xcb_randr_get_output_primary_reply_t> primary(xcb_randr_get_output_primary_reply(
      connection, xcb_randr_get_output_primary(connection, root), nullptr));
  if (!primary || primary->output == XCB_NONE) return false;
  Reply<xcb_randr_get_output_info_reply_t> output(xcb_randr_get_output_info_reply(
      connection, xcb_randr_get_output_info(connection, primary->output, XCB_CURRENT_TIME),
      nullptr));
  if (!output || output->crtc == XCB_NONE) return false;
  Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
      connection, xcb_randr_get_crtc_info(connection, output->crtc, XCB_CURRENT_TIME), nullptr));
  if (!crtc || crtc->width == 0 || crtc->height == 0) return false;
  *width = crtc->width;
  *height = crtc->height;
  return true;
}

}  // namespace

void mainDisplaySize(unsigned* width, unsigned* height) {
  *width = 0;
  *height = 0;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return;
  int screenNumber = 0;
  // The deleter also runs for a connection in an error state, which XCB still requires to be
  // disconnected.
  std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(
      xcb_connect(display, &screenNumber));
  // xcb_connect hands back an object in an error state rather than null.
  if (!connection || xcb_connection_has_error(connection.get()) != 0) return;
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  // The screen list can only be stepped through: for DISPLAY ":0.1" screenNumber is 1, so one step
  // reaches the second screen.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0 || screens.data == nullptr) return;
  const xcb_screen_t* screen = screens.data;
  // On false the outputs are still 0 x 0, and the whole screen's size fills them.
  if (primaryOutputSize(connection.get(), screen->root, width, height)) return;
  *width = screen->width_in_pixels;
  *height = screen->height_in_pixels;
}

}  // namespace platform
