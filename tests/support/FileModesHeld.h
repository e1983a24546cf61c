#pragma once

namespace testsupport {

// While it lives, the calling thread, and every thread it starts meanwhile, meets the file
// modes as an ordinary user does. Root passes over them (it may open a device of mode 000): here
// it drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the calling thread's effective
// capabilities, which a thread started meanwhile inherits, and takes them back at the end. An
// ordinary user has neither, and nothing changes. Make it before the threads that are to be held
// (a link's search thread is made with the link).
class FileModesHeld
{
public:
    FileModesHeld();
    ~FileModesHeld();
    FileModesHeld(const FileModesHeld &) = delete;
    FileModesHeld &operator=(const FileModesHeld &) = delete;

    // The modes hold for this thread now.
    bool held() const { return m_held; }

private:
    bool m_held = false;
    bool m_dropped = false;
    unsigned m_effective = 0;
};

} // namespace testsupport
