#include "frame/host_callback_holder.h"

HostCallbackHolder* HostCallbackHolder::getInstance() {
  // Made once and kept until the process ends: the listener thread may still
  // post through it while the library is finalised.
  static HostCallbackHolder* holder = new HostCallbackHolder();
  return holder;
}
