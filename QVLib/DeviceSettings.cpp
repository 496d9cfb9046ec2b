/*
 * Holds the single settings object, built on first use and shared by reference.
 */
#include "QVLib/DeviceSettings.h"

DeviceSettings& CurrentDeviceSettings() {
  static DeviceSettings settings;
  return settings;
}
