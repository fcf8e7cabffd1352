// Plays a scenario over the deploy channel as the engine's side (CALLER_ID 2)
// and answers the library's requests while it does: between steps, while it
// waits and while it sleeps, every request that has arrived is handled
// (until a stop-reading step, after which none is).
//   kID_Pause   acknowledged ("Paused"); nothing more is played until
//               kID_Resume (acknowledged, "Resumed") or kID_Abort
//   kID_Abort   acknowledged ("Aborting"), then kID_DeploymentFinished with
//               exit code "1", and the scenario ends
//   kID_Acknowledgement   counted (a wait-ack step waits for it)
#pragma once

#include <string>
#include <vector>

#include "deploy-engine/record.h"
#include "deploy-engine/scenario.h"

namespace engine {

class Player {
 public:
  // Pause between two steps, in milliseconds.
  Player(Record* record, long stepDelayMs) : record_(record), stepDelayMs_(stepDelayMs) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Opens the deploy pair as kCaller_Deploy; false with *error (the
  // library's exception text and reason) when it cannot.
  bool open(std::string* error);

  // Plays the steps and returns the process's exit code: 0 when the scenario
  // ran to its end or was aborted, an exit step's code, 1 when a wait ran out.
  int play(const std::vector<Step>& steps);

 private:
  void send(const Packet& packet);
  void sendShort(const Packet& packet, std::size_t bytes);
  // Handles the requests that arrive within ms milliseconds (while paused
  // the time does not run); false once the deployment is aborted.
  bool serve(long ms);
  // Waits up to seconds until *received exceeds *consumed (a packet that came
  // before the wait counts), then consumes one; requests are served
  // meanwhile. False when the time ran out or it was aborted.
  bool waitFor(const long* received, long* consumed, long seconds);
  // Takes one request if one arrives within ms milliseconds (after a
  // stop-reading step none does: the time only passes).
  bool receive(Packet* packet, long ms);
  void handle(const Packet& packet);
  void acknowledge(const char* text);

  Record* record_;
  long stepDelayMs_;
  bool paused_ = false;
  bool aborted_ = false;
  bool reading_ = true;
  // Received packets by id, and how many of them waits have taken; ids from
  // kCountedIds on are never awaited successfully.
  static constexpr std::uint32_t kCountedIds = 32;
  long received_[kCountedIds] = {};
  long consumed_[kCountedIds] = {};
  const long neverReceived_ = 0;
  long neverConsumed_ = 0;
};

}  // namespace engine
