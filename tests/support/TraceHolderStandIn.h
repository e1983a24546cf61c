#pragma once

#include "device/Device.h"

#include <QObject>

namespace testsupport {

// The recording's word on whether a trace runs, for a device driven without a recording: a trace
// runs while `runs` is set, which the test sets when it starts one and the device's end or cut of
// the trace clears, as the recording's state follows them.
class TraceHolderStandIn : public QObject, public TraceHolder
{
public:
    explicit TraceHolderStandIn(Device &device)
        : m_device(device)
    {
        device.setTraceHolder(this);
        connect(&device, &Device::traceEnded, this, [this] { runs = false; });
        connect(&device, &Device::traceCut, this, [this] { runs = false; });
    }
    ~TraceHolderStandIn() override { m_device.setTraceHolder(nullptr); }
    TraceHolderStandIn(const TraceHolderStandIn &) = delete;
    TraceHolderStandIn &operator=(const TraceHolderStandIn &) = delete;

    bool traceRuns() const override { return runs; }

    bool runs = false;

private:
    Device &m_device;
};

} // namespace testsupport
