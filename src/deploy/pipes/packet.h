// The record exchanged with the deployment engine (and the updater) over the
// FIFO pair: exactly 4128 bytes of raw memory in the machine's byte order, the
// same on 32-bit and 64-bit builds. Both ends are built from this header.
//
//   offset  size  field
//        0     4  mid              PACKET_ID
//        4     2  statusCode       signed
//        6     2  (padding)        0 in every packet sent or received
//        8     4  reserved         0 in every packet this side sends
//       12     4  progressType     sub-kind of kID_Progress
//       16     8  payloadProgress  double
//       24     8  totalProgress    double
//       32  4096  msgBuffer        text, NUL-terminated unless it fills all 4096 bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The kind of a packet. Values not listed here (2, 4, 5, 12, 18 and above)
// mean nothing to this side but may arrive.
enum PACKET_ID : std::uint32_t {
  kID_Invalid = 0,  // an empty or failed read yields an all-zero packet, hence this id
  kID_Acknowledgement = 1,
  kID_Install = 3,
  kID_Pause = 6,
  kID_Resume = 7,
  kID_Abort = 8,
  kID_Progress = 9,
  kID_Error = 10,
  kID_RestartRequest = 11,
  kID_DeploymentFinished = 13,
  kID_Rollback = 14,
  kID_StartOperationResults = 15,
  kID_OperationResults = 16,
  kID_EndOperationResults = 17,
};

// progressType of a kID_Progress packet; 1 to 5 and above 9 mean nothing here.
enum : std::uint32_t {
  KID_PROGRESS_PAYLOAD_ID = 0,
  KID_PROGRESS_UPDATE = 6,
  KID_PROGRESS_DISK_PROMPT = 7,
  KID_PROGRESS_AUTHORIZATION_SUCCESSFUL = 8,
  KID_PROGRESS_AUTHORIZATION_CANCELLED = 9,
};

// statusCode of an error or exit packet: conflicting processes are running,
// and the text names them.
constexpr std::int16_t exitConflictingProcessesRunning = 19;

// Which FIFO pair a process opens and which of its two FIFOs it reads. Every
// other value names no pair.
enum CALLER_ID : std::uint32_t {
  kCaller_WOXDeploy = 0,   // this library's side of the deploy pair
  kCaller_Deploy = 2,      // the deployment engine
  kCaller_WOXUpdater = 3,  // the WOX side of the updater pair
  kCaller_Updater = 4,     // the updater
};

constexpr std::size_t kPacketSize = 4128;
constexpr std::size_t kPacketTextSize = 4096;

// Packed to 4 so that the record has its 32-bit layout on every build: the
// doubles stay at offsets 16 and 24 and nothing follows the text.
#pragma pack(push, 4)

// Every field from offset 4 on. A new one is all zero.
struct PacketData {
  std::int16_t statusCode = 0;
  std::uint16_t padding = 0;
  std::uint32_t reserved = 0;
  std::uint32_t progressType = 0;
  double payloadProgress = 0.0;
  double totalProgress = 0.0;
  char msgBuffer[kPacketTextSize] = {};
};

// One message. A new one is all zero (kID_Invalid); a packet is built from
// such a record and then filled.
struct Packet {
  PACKET_ID mid = kID_Invalid;
  PacketData m_data;
};

#pragma pack(pop)

static_assert(sizeof(PacketData) == kPacketSize - 4, "PacketData must fill the record after mid");
static_assert(sizeof(Packet) == kPacketSize, "a Packet is exactly 4128 bytes");
static_assert(offsetof(Packet, mid) == 0, "mid at offset 0");
static_assert(offsetof(Packet, m_data) == 4, "m_data at offset 4");
static_assert(offsetof(Packet, m_data) + offsetof(PacketData, statusCode) == 4, "statusCode at 4");
static_assert(offsetof(Packet, m_data) + offsetof(PacketData, padding) == 6, "padding at 6");
static_assert(offsetof(Packet, m_data) + offsetof(PacketData, reserved) == 8, "reserved at 8");
static_assert(offsetof(Packet, m_data) + offsetof(PacketData, progressType) == 12,
              "progressType at 12");
static_assert(offsetof(Packet, m_data) + offsetof(PacketData, payloadProgress) == 16,
              "payloadProgress at 16");
static_assert(offsetof(Packet, m_data) + offsetof(PacketData, totalProgress) == 24,
              "totalProgress at 24");
static_assert(offsetof(Packet, m_data) + offsetof(PacketData, msgBuffer) == 32, "msgBuffer at 32");
static_assert(sizeof(PACKET_ID) == 4 && sizeof(CALLER_ID) == 4, "32-bit enumerations");

// The packet's text: msgBuffer up to its first NUL, or all 4096 bytes when it
// has none. Never reads beyond the record; valid while the packet lives.
inline std::string_view packetText(const Packet& packet) {
  const char* text = packet.m_data.msgBuffer;
  std::size_t length = 0;
  while (length < kPacketTextSize && text[length] != '\0') ++length;
  return std::string_view(text, length);
}
