#pragma once
// The drive layer's log lines and dumps, in one place so that every line of
// the transport and the encoders goes the same way as the program's log.
#include <cstddef>

void DeviceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DeviceDump(const char* name, const void* buffer, size_t length);
