#include "deploy-engine/player.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "deploy/pipes/basic_exception.h"
#include "deploy/pipes/channel_failure.h"
#include "deploy/pipes/ipc_channel.h"
#include "deploy/pipes/ipc_impl.h"
#include "platform/fifo.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// Between two looks at a read end that reports data or a hang-up but gives
// no whole record (the library's side not open yet, or gone).
constexpr long kIdleLookMs = 10;

// Rounds down to whole milliseconds and never goes below 0: with 0.7 ms left the result is 0,
// which callers take as time run out.
long msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

std::string idText(PACKET_ID id) { return std::to_string(static_cast<std::uint32_t>(id)); }

}  // namespace

bool Player::open(std::string* error) {
  try {
    return IPC_Initialize_Channel(kCaller_Deploy);
  } catch (const QORV::BasicException& e) {
    *error = std::string(e.message) + " (" + naxpipes::lastChannelFailure() + ")";
    return false;
  }
}

int Player::play(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    // Takes effect before anything more is read: a request that is already
    // there stays unread.
    if (step.kind == Step::Kind::kStopReading) {
      reading_ = false;
      continue;
    }
    if (!serve(0)) return 0;
    switch (step.kind) {
      case Step::Kind::kSend:
        send(step.packet);
        break;
      case Step::Kind::kSendShort:
        sendShort(step.packet, step.bytes);
        break;
      case Step::Kind::kWaitAck:
      case Step::Kind::kWaitRequest: {
        const std::uint32_t id = step.kind == Step::Kind::kWaitAck
                                     ? static_cast<std::uint32_t>(kID_Acknowledgement)
                                     : static_cast<std::uint32_t>(step.request);
        const bool counted = id < kCountedIds;
        if (!waitFor(counted ? &received_[id] : &neverReceived_,
                     counted ? &consumed_[id] : &neverConsumed_, step.number)) {
          return aborted_ ? 0 : 1;
        }
        break;
      }
      case Step::Kind::kSleep:
        if (!serve(step.number)) return 0;
        break;
      case Step::Kind::kStopReading:
        break;
      case Step::Kind::kExit:
        return static_cast<int>(step.number);
    }
    if (!serve(stepDelayMs_)) return 0;
  }
  return 0;
}

void Player::send(const Packet& packet) {
  record_->add("sent", idText(packet.mid) + " " + std::string(packetText(packet)));
  IPC_Send_Data(packet);
}

void Player::sendShort(const Packet& packet, std::size_t bytes) {
  record_->add("sent-short", std::to_string(bytes) + " " + idText(packet.mid));
  // Goes around IPC_Send_Data to write just the leading bytes of the packet's memory; the "short"
  // directive limits the count to kPacketSize.
  IPCImpl::Get_IPC_Instance()->pipes.writeEnd.RawWrite(&packet, bytes);
}

// The deadline is fixed at entry. A pause keeps the loop running past it but does not move it:
// serve(1000), paused at 200 ms and resumed at 5000 ms, returns as soon as no packet is waiting.
bool Player::serve(long ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (aborted_) return false;
    long wait = paused_ ? kIdleLookMs : msLeft(deadline);
    Packet packet;
    if (receive(&packet, wait)) {
      handle(packet);
      continue;
    }
    if (!paused_ && msLeft(deadline) == 0) return !aborted_;
  }
}

bool Player::waitFor(const long* received, long* consumed, long seconds) {
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  // With two acknowledgements received and none consumed, two waits pass at once; the third finds
  // 2 <= 2 and has to wait.
  while (*received <= *consumed) {
    if (aborted_) return false;
    if (msLeft(deadline) == 0 && !paused_) return false;
    Packet packet;
    if (receive(&packet, paused_ ? kIdleLookMs : msLeft(deadline))) handle(packet);
  }
  ++*consumed;
  // An awaited packet can itself be the abort: it ends the loop through its counter, yet the
  // result must be false.
  return !aborted_;
}

bool Player::receive(Packet* packet, long ms) {
  if (!reading_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  }
  // The library's read end is non-blocking on this side: wait for data, then
  // take one record.
  int fd = IPCImpl::Get_IPC_Instance()->pipes.readEnd.fd;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (IPC_Recv_Data(packet) != kID_Invalid) return true;
    long left = msLeft(deadline);
    if (left == 0) return false;
    platform::WaitResult ready = platform::waitReadable(fd, -1, static_cast<int>(left));
    if (ready == platform::WaitResult::kTimedOut) return false;
    if (IPC_Recv_Data(packet) != kID_Invalid) return true;
    // Readable without a record: the other side is not (or no longer) there.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kIdleLookMs)));
  }
}

void Player::handle(const Packet& packet) {
  record_->add("received", idText(packet.mid) + " " + std::string(packetText(packet)));
  const std::uint32_t id = static_cast<std::uint32_t>(packet.mid);
  if (id < kCountedIds) ++received_[id];
  switch (packet.mid) {
    case kID_Pause:
      paused_ = true;
      acknowledge("Paused");
      break;
    case kID_Resume:
      paused_ = false;
      acknowledge("Resumed");
      break;
    case kID_Abort: {
      paused_ = false;
      // Only a flag: the waiting loops see it on their next pass, after both packets below have
      // been sent, and play() then returns 0.
      aborted_ = true;
      acknowledge("Aborting");
      Packet finished;
      finished.mid = kID_DeploymentFinished;
      std::strcpy(finished.m_data.msgBuffer, "1");
      send(finished);
      break;
    }
    default:
      break;
  }
}

void Player::acknowledge(const char* text) {
  Packet packet;
  packet.mid = kID_Acknowledgement;
  std::strncpy(packet.m_data.msgBuffer, text, kPacketTextSize - 1);
  send(packet);
}

}  // namespace engine
