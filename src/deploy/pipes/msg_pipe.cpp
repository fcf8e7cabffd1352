#include "deploy/pipes/msg_pipe.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "deploy/pipes/record_io.h"
#include "platform/fifo.h"

const int MsgPipe::g_invalidVal;

long MsgPipe::RawRead(void* buffer, unsigned long length) {
  long n = platform::readOnce(fd, buffer, length);
  return n < 0 ? -1 : n;
}

void MsgPipe::RawWrite(const void* buffer, unsigned long length) {
  (void)platform::writeOnce(fd, buffer, length);
}

void MsgPipe::Write(const void* buffer, unsigned long length) {
  // A lost record is not reported, as the channel promises its callers.
  (void)naxpipes::writeRecord(fd, &writeFacts_, buffer, length);
}

PACKET_ID MsgPipe::Read(Packet& packet) {
  packet = Packet();
  // Anything short of a whole record counts as no record at all. A record
  // whose rest is late is kept by readRecord and completed by the next Read,
  // so its rest is not taken for the start of the next record. The record
  // arrives in bytes of its own (not zeroed first: only a whole one is used).
  alignas(Packet) unsigned char received[sizeof(Packet)];
  if (readFacts_.fd != fd) readFacts_ = naxpipes::describeRecordEnd(fd, waitsWhenEmpty_);
  if (naxpipes::readRecord(readFacts_, received, sizeof received) != naxpipes::RecordResult::kDone) {
    return packet.mid;
  }
  std::memcpy(&packet, received, sizeof packet);
  packet.m_data.padding = 0;
  return packet.mid;
}

bool MsgPipe::TryClose() {
  if (fd == g_invalidVal) return true;
  // A record begun on this end goes with its facts, below.
  int err = platform::closeDescriptor(fd);
  fd = g_invalidVal;
  readFacts_ = naxpipes::RecordEnd();
  writeFacts_ = naxpipes::RecordEnd();
  waitsWhenEmpty_ = false;
  return err == 0;
}

char* MsgPipe::PPTToString(int fd, char* buffer, unsigned long size) {
  if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%d", fd);
  return buffer;
}

int MsgPipe::PPTFromString(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; std::isdigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}
