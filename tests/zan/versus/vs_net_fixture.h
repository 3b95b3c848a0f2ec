// The versus network tests' fixture. Beacons stay on this machine: the
// loopback broadcast is set before main, so before any socket opens, and a
// network test refuses to run when the search would send anywhere else.
#pragma once
#include <cstdlib>
#include <string>

#include "runtime/env.h"
#include "vs_fixture.h"
#include "zan/versus/vs_find.h"

namespace vs_test {

constexpr const char* kLoopbackBroadcast = "127.255.255.255";
constexpr uint32_t kLoopbackBroadcastAddress = 0x7FFFFFFF;

// Runs before main, so before any test or socket.
inline const bool g_broadcast_set = [] {
  ::setenv("ZAN_VS_NET_BROADCAST", kLoopbackBroadcast, 1);
  ::unsetenv("ZAN_VS_NET_PEER");
  return true;
}();

// A test that opens the beacon port: refused unless every beacon goes to
// the loopback broadcast.
class VersusNetTest : public VersusTest {
 protected:
  void SetUp() override {
    VersusTest::SetUp();
    ASSERT_TRUE(g_broadcast_set);
    const char* v = env_text("ZAN_VS_NET_BROADCAST");
    ASSERT_TRUE(v && std::string(v) == kLoopbackBroadcast) << "ZAN_VS_NET_BROADCAST must be " << kLoopbackBroadcast;
    uint32_t address = 0;
    ASSERT_TRUE(zan::vsnet::broadcast_destination(&address));
    ASSERT_EQ(address, kLoopbackBroadcastAddress);
  }
};

}  // namespace vs_test
