/*
 * Keeps a port's carrier and ATA command set in separate relaxed atomics and turns the set number
 * into command and protocol bytes.
 */
#include "QVLib/channel/PortChannel.h"

#include "QVLib/channel/DeviceContext.h"
#include "QVLib/channel/PortInstance.h"

SataCmdSet SataCmdSetFor(uint8_t mode) {
  switch (mode) {
    case 1: return {0x8F, 0x8A, 0x0A, 0x08};
    case 2: return {0x88, 0x86, 0x16, 0x14};
    default: return {0x30, 0x20, 0x0A, 0x08};
  }
}

void PortChannel::Attach(uint8_t defaultCommandSet) {
  UseCarrier(CommandCarrier::UsbCdb);
  SetCommandSet(defaultCommandSet);
  SetBridgeNeedsSet1(false);
}

void PortChannel::UseCarrier(CommandCarrier carrier) {
  carrier_.store(static_cast<uint8_t>(carrier), std::memory_order_relaxed);
}

void PortChannel::UseCommandSet1ForBridge() {
  SetCommandSet(1);
  SetBridgeNeedsSet1(true);
}

void PortChannel::PrepareForTransfer() {
  // The bridge rule runs last so that it wins: set 1 goes to 2 and back to 1, while set 0 without
  // a bridge stays 0.
  if (CommandSetMode() == 1) SetCommandSet(2);
  if (BridgeNeedsSet1()) SetCommandSet(1);
}

PortChannel& ChannelOf(int port) { return PortContext(port).Channel(); }

bool OnUsbCarrier(int port) { return port >= 0 && port < MAX_PORT_NUM && ChannelOf(port).OnUsbCarrier(); }
