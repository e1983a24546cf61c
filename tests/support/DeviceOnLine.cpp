/*
 * Points a Device's port search at the slave side of a pseudo-terminal and waits for deviceOpened.
 */
#include "support/DeviceOnLine.h"

#include "device/Device.h"
#include "device/DevicePort.h"

#include <QSignalSpy>

namespace testsupport {

bool openDeviceOnLine(Device &device, const PseudoTerminal &line, int waitMs)
{
    const QString path = line.slavePath();
    QSignalSpy opened(&device, &Device::deviceOpened);
    device.port->setPortLister([path] {
        return QList<SerialPortCandidate> {{path, path, true, true}};
    });
    // The spy exists before the lister is set, so an open that happens at once is counted without
    // waiting.
    return opened.count() > 0 || opened.wait(waitMs);
}

} // namespace testsupport
