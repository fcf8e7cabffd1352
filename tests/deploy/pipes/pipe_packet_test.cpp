// The packet record: a new one is all zero, and its text is read within the
// record whether or not it ends in a NUL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "deploy/pipes/basic_exception.h"
#include "deploy/pipes/packet.h"

namespace {

TEST(PacketTest, NewPacketIsZeroInEveryByte) {
  unsigned char dirty[sizeof(Packet)];
  std::memset(dirty, 0xA5, sizeof dirty);
  Packet* packet = new (dirty) Packet();
  unsigned char zero[sizeof(Packet)] = {};
  EXPECT_EQ(std::memcmp(packet, zero, sizeof zero), 0);
  EXPECT_EQ(packet->mid, kID_Invalid);
}

struct TextCase {
  const char* label;
  std::size_t filled;  // bytes of 'x' written from the start
  bool nulAtEnd;       // the last byte set to NUL afterwards
  std::size_t expectedLength;
};

class PacketTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PacketTextTest, TakesTheTextUpToTheFirstNulOrTheEndOfTheRecord) {
  const TextCase& c = GetParam();
  // The packet sits right before bytes that are not NUL: a reader that runs
  // past the record would count them.
  struct {
    Packet packet;
    char after[16];
  } memory;
  std::memset(memory.after, 'y', sizeof memory.after);
  std::memset(memory.packet.m_data.msgBuffer, 'x', c.filled);
  if (c.nulAtEnd) memory.packet.m_data.msgBuffer[kPacketTextSize - 1] = '\0';
  std::string_view text = packetText(memory.packet);
  EXPECT_EQ(text.size(), c.expectedLength);
  EXPECT_EQ(text.find('y'), std::string_view::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PacketTextTest,
    ::testing::Values(TextCase{"Empty", 0, false, 0}, TextCase{"Short", 5, false, 5},
                      TextCase{"FullWithoutNul", kPacketTextSize, false, kPacketTextSize},
                      TextCase{"FullUpToLastByte", kPacketTextSize, true, kPacketTextSize - 1}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.label; });

TEST(BasicExceptionTest, KeepsAtMost1023CharactersAndTakesNullAsEmpty) {
  std::string longText(2000, 'q');
  QORV::BasicException cut(longText.c_str());
  EXPECT_EQ(std::string(cut.message), std::string(1023, 'q'));

  QORV::BasicException empty(nullptr);
  EXPECT_STREQ(empty.message, "");

  QORV::BasicException exact("Pipe Initialization failed");
  EXPECT_STREQ(exact.message, "Pipe Initialization failed");
}

}  // namespace
