#pragma once
// The rescan's pass over the active ports after the drive count: device
// numbers when barcodes go in device-number order, the port-number capture
// of the options window, the sorting-status refresh and the barcode
// questions. The window supplies each step; this decides the order.
#include <cstdint>
#include <functional>
#include <string>

struct RescanPortSteps {
  std::function<void(int port)> capturePortNumber;  // plain order only
  std::function<void(int port)> refreshSortStatus;
  std::function<void(int port)> askBarcodes;
  std::function<void(const std::string& text)> notice;  // a plain message box
};

// Device-number order: 16 passes d = 0..15; in each, every active port below
// `totalPorts` gets a device number (AssignDevice2PortNum) and the port
// whose number is d + 1 has its status refreshed and its barcodes asked. A
// port that finds the table full is told once per rescan (each notice holds
// the rescan up). Plain order: every active port in turn, capture, status,
// barcodes. A step may run the window's events, so activity is read anew.
void RunRescanPortPass(int32_t totalPorts, bool deviceNumberOrder, const RescanPortSteps& steps);

// The earlier edition's device-number order, port by port: each active port
// gets its device number (told once when the table is full), then the
// device numbers 1..16 are looked through for it, so ports are asked in
// port order and a port without a number is not asked.
void RunRescanPortPassPortByPort(int32_t totalPorts, const RescanPortSteps& steps);

// The running edition's pass: the earlier edition takes the device-number
// order port by port.
void RunEditionRescanPortPass(int32_t totalPorts, bool deviceNumberOrder, const RescanPortSteps& steps);
