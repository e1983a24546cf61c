#pragma once

#include "support/SimulatedInstrument.h"

class Device;

namespace testsupport {

// Opens the device's link on the far side of the line (the only port its search lists) and waits
// until the device reports it open (it has sent "CP"); false when not within waitMs.
bool openDeviceOnLine(Device &device, const PseudoTerminal &line, int waitMs);

} // namespace testsupport
