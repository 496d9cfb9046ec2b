#include <gtest/gtest.h>

#include <stop_token>

#include "QVLib/channel/PortChannel.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/Transport.h"
#include "QVLib/channel/VendorCmd.h"

namespace {

constexpr int kChannelPort = 21;

// The record's carrier and command-set fields are the channel's settings:
// what is set through one is read through the other, and only on its port.
TEST(PortChannel, TheRecordFieldsAreTheChannel) {
  PortChannel& channel = ChannelOf(kChannelPort);
  channel.Attach(0);
  ChannelOf(kChannelPort + 1).Attach(2);

  AP_Instance[kChannelPort].bUSBCmdPath = 0;
  AP_Instance[kChannelPort].bSATACmdMode = 1;
  AP_Instance[kChannelPort].bForceSATACmdMode1 = 1;
  EXPECT_EQ(channel.Carrier(), CommandCarrier::Sectors);
  EXPECT_EQ(channel.CommandSetMode(), 1);
  EXPECT_TRUE(channel.BridgeNeedsSet1());
  EXPECT_EQ(ChannelOf(kChannelPort + 1).Carrier(), CommandCarrier::UsbCdb) << "the next port keeps its channel";
  EXPECT_EQ(ChannelOf(kChannelPort + 1).CommandSetMode(), 2);

  channel.Attach(2);
  EXPECT_EQ(AP_Instance[kChannelPort].bUSBCmdPath, 1) << "a new drive starts on the USB carrier";
  EXPECT_EQ(AP_Instance[kChannelPort].bSATACmdMode, 2);
  EXPECT_EQ(AP_Instance[kChannelPort].bForceSATACmdMode1, 0);

  channel.UseCarrier(CommandCarrier::Sectors);
  channel.UseCommandSet1ForBridge();
  channel.PrepareForTransfer();
  EXPECT_EQ(AP_Instance[kChannelPort].bUSBCmdPath, 0);
  EXPECT_EQ(AP_Instance[kChannelPort].bSATACmdMode, 1) << "the bridge keeps set 1 through a download";
  EXPECT_EQ(CommandTimeoutSec(kChannelPort, 1), 10u);
  channel.UseCarrier(CommandCarrier::UsbCdb);
  EXPECT_EQ(CommandTimeoutSec(kChannelPort, 1), 300u);
}

// The worker's stop and the transport's are one: whichever name set it, the
// waits and the command on the device see the same request.
TEST(PortChannel, OneStopPerPort) {
  std::stop_source stop;
  SetPortStopToken(kChannelPort, stop.get_token());
  EXPECT_FALSE(PortStopRequested(kChannelPort));
  stop.request_stop();
  EXPECT_TRUE(PortStopRequested(kChannelPort));
  EXPECT_FALSE(PortSleepMs(kChannelPort, 1000));
  SetPortStop(kChannelPort, {});
  EXPECT_FALSE(PortStopRequested(kChannelPort));
}

}  // namespace
