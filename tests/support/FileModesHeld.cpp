/*
 * Calls capget and capset directly to clear the two DAC-override bits from the calling thread's
 * effective capabilities for the holder's lifetime, then writes the saved effective word back.
 */
#include "support/FileModesHeld.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Both capability numbers are below 32, so both bits lie in the first data word.
constexpr unsigned kPassOverModes = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The calling thread's capabilities (both words of version 3).
bool capabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

FileModesHeld::FileModesHeld()
{
    __user_cap_data_struct data[2] = {};
    // If the capabilities cannot be read, held() stays false and nothing is restored.
    if (!capabilities(data))
        return;
    m_effective = data[0].effective;
    if ((m_effective & kPassOverModes) == 0) {
        m_held = true;
        return;
    }
    data[0].effective &= ~kPassOverModes;
    // held is true only when the drop succeeded, and the destructor restores only in that case.
    m_dropped = setCapabilities(data);
    m_held = m_dropped;
}

FileModesHeld::~FileModesHeld()
{
    if (!m_dropped)
        return;
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data))
        return;
    // Only the effective word is put back; the permitted and inheritable sets keep their current
    // values.
    data[0].effective = m_effective;
    setCapabilities(data);
}

} // namespace testsupport
