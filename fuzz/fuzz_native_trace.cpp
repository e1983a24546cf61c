// libFuzzer target: the native trace-file reader, with the processing that follows a read, and
// the header of each trace read written back through the lines its file held.
#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "core/Settings.h"
#include "core/TraceFileHeader.h"
#include "core/TraceFileReader.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer first(&bytes);
    first.open(QIODevice::ReadOnly);
    const int type = traceTypeOfFirstLine(first);

    // The trace class the window would create for the first line, and, for a file that names
    // none, each class in turn.
    const bool profileKind = type == PROFILE || type == ADDITIONAL_TRACE;
    std::unique_ptr<AbstractTrace> trace;
    if (profileKind || (type < 0 && size % 2 == 0))
        trace = std::make_unique<ProfileTrace>();
    else
        trace = std::make_unique<ContourTrace>();

    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    int batches = 0;
    TraceReadProgress progress;
    progress.batchReady = [&batches](int, int) {
        ++batches;
    };
    readNativeTrace(in, QStringLiteral("fuzz.txt"), *trace, Settings::snapshot(), progress);
    // A value changed, as a cut-off or a console changes one, then the header written back.
    const auto writeBack = [](AbstractTrace &member, int additional) {
        if (!member.fileHeader)
            return;
        member.controllerName += QStringLiteral("\n2");
        member.fileHeader->writtenFor(
            traceHeaderValues(member, additional, member.rawData->at(0).size()));
    };
    trace->applyPostProcessors();
    trace->finalizeAfterRead();
    auto *profile = dynamic_cast<ProfileTrace *>(trace.get());
    writeBack(*trace, profile ? profile->additionalTraces.size() : -1);
    if (profile) {
        for (ProfileTrace *child : qAsConst(profile->additionalTraces)) {
            child->applyPostProcessors();
            writeBack(*child, -1);
            delete child;
        }
    }
    return 0;
}
