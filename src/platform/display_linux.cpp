#include "platform/display.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/descriptor_io.h"
#include "platform/sigpipe_hold.h"
#include "platform/x_authority.h"
#include "platform/x_display_name.h"
#include "platform/x_display_socket.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct ConnectionDeleter {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
struct ReplyDeleter {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyDeleter>;

// Shuts a socket down (both ways) once the deadline has passed, so that a
// wait inside XCB for a server that does not answer ends there: XCB's reads
// and writes then fail, and the connection is in error. The thread starts
// with the object and has ended when stop() or the destructor returns; until
// then the caller must keep fd open, so that the shutdown can only ever reach
// this socket.
class ShutdownAtDeadline {
 public:
  ShutdownAtDeadline(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {
    try {
      thread_ = std::thread(&ShutdownAtDeadline::run, this);
    } catch (const std::system_error&) {
      // No thread: running() says so.
    }
  }
  ~ShutdownAtDeadline() { stop(); }
  ShutdownAtDeadline(const ShutdownAtDeadline&) = delete;
  ShutdownAtDeadline& operator=(const ShutdownAtDeadline&) = delete;

  bool running() const { return thread_.joinable(); }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    stopSignal_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stopSignal_.wait_until(lock, deadline_, [this] { return stopped_; })) {
      shutdown(fd_, SHUT_RDWR);
    }
  }

  const int fd_;
  const Clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable stopSignal_;
  bool stopped_ = false;
  std::thread thread_;
};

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

// The size of screen screenNumber of the connection's server; untouched when
// the connection failed, has no such screen, or stopped answering.
void screenSize(xcb_connection_t* connection, unsigned screenNumber, unsigned* width,
                unsigned* height) {
  if (xcb_connection_has_error(connection) != 0) return;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (unsigned i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0 || screens.data == nullptr) return;
  const xcb_screen_t* screen = screens.data;
  unsigned shownWidth = 0;
  unsigned shownHeight = 0;
  if (!primaryOutputSize(connection, screen->root, &shownWidth, &shownHeight)) {
    // A server that stopped answering is no display, not one without RandR.
    if (xcb_connection_has_error(connection) != 0) return;
    shownWidth = screen->width_in_pixels;
    shownHeight = screen->height_in_pixels;
  }
  *width = shownWidth;
  *height = shownHeight;
}

}  // namespace

void mainDisplaySize(unsigned* width, unsigned* height) {
  *width = 0;
  *height = 0;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return;
  const Clock::time_point deadline = Clock::now() + kDisplayAnswerBound;
  XDisplayName name;
  if (!parseXDisplayName(display, &name)) return;
  XAuthAddress address;
  OwnedDescriptor server(connectToXServer(name, deadline, &address));
  if (server.get() < 0) return;
  XAuthCookie cookie;
  const bool authorised = findXAuthCookie(address, name.display, &cookie);
  xcb_auth_info_t auth{static_cast<int>(cookie.name.size()), &cookie.name[0],
                       static_cast<int>(cookie.data.size()), &cookie.data[0]};

  // XCB closes the descriptor it is given whenever it fails or disconnects;
  // the shutdown goes through our own, open until the watch has ended, so it
  // can never reach a descriptor number that was handed out again meanwhile.
  OwnedDescriptor forXcb(fcntl(server.get(), F_DUPFD_CLOEXEC, 0));
  if (forXcb.get() < 0) return;
  ShutdownAtDeadline watch(server.get(), deadline);
  // Without the watch, XCB's wait would have no bound: no display then.
  if (!watch.running()) return;
  // XCB writes with plain writev: a write after the shutdown, or to a server
  // that went away, must not raise SIGPIPE in the host.
  SigpipeHold sigpipe;
  {
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(
        xcb_connect_to_fd(forXcb.release(), authorised ? &auth : nullptr));
    screenSize(connection.get(), name.screen, width, height);
  }
  watch.stop();
  sigpipe.takeBackRaised();
}

}  // namespace platform
