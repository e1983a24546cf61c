#pragma once

#include "core/TraceFileNumbers.h"
#include "core/TraceFileReader.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class AbstractTrace;

namespace TraceFileLines {
class LineReader;
}

// The row reader of the text trace files: room made for the samples before they are read, the
// rows of a native point block (many lines at a time, side by side, where the block is long), and
// the sink that hands the main trace's samples to the trace in announced batches.
namespace TraceFileRows {

using TraceFileLines::LineReader;

TraceReadResult failure(TraceReadResult::Status status, const QString &detail);
TraceReadResult cancelled();
// The reading ended early because of a bound of the line reader, or because it was stopped.
TraceReadResult readerFailure(const LineReader &lines);
// A row that is not what its file's format holds, with its line.
TraceReadResult badRow(int line, TraceFileNumbers::NumberRead read, int channels);

// Room in the trace for `more` samples after the `present` ones, or the reason why there is
// none: more samples than a trace holds, or than the memory available takes, counting the
// processing of the whole trace after the read (its post-processors and finishing) and
// `laterWork`, the processing still due on what was read before (the main trace of additional
// traces). `upperBound`: the count is of lines that may turn out not to be samples.
TraceReadResult makeRoom(AbstractTrace &trace, qint64 present, qint64 more, bool upperBound,
                         qint64 laterWork = 0);

// Room for the samples of a read whose count no header gives: one for every line left that may
// be a sample (up to the first blank line when `upToBlank`). The lines are counted before they
// are read; counting stops once there are more than the trace or the memory could take.
TraceReadResult makeRoomForLines(LineReader &lines, AbstractTrace &trace, bool upToBlank,
                                 const std::function<bool()> &stop);

// Reads the rows of one point block into trace: `count` rows when count >= 0 (every line is a
// row, a blank one too, which is refused; a file that ends before them is damaged), otherwise the
// lines up to the first blank one. Room for the rows is made before they are read (with
// `laterWork`, see makeRoom). The first row is the reader's next line. appendRows(values, rows)
// takes rows read, one after the other; `stop` is looked at before every row that starts a
// batch of kTraceBatchSize rows of the block, and before every row read on its own. `what` names
// the block in messages; the first row with numbers after the channels goes to `unread`.
//
// The rows of a counted block are read many lines at a time, side by side; a line that does not
// read as a row there is read again on its own, which gives the failure its line and its
// reason. Never more than `count` rows are taken, however many rows follow them.
TraceReadResult readRows(LineReader &lines, int count, AbstractTrace &trace,
                         const std::function<void(const double *, int)> &appendRows,
                         const std::function<bool()> &stop, const QString &what,
                         TraceReadResult::Unread &unread, qint64 laterWork = 0);

// Appends samples to the main trace and announces full batches. The samples of a batch are
// gathered and go into the trace together before the batch is announced; those of a batch not
// full go in when the sink goes.
class SampleSink
{
public:
    SampleSink(AbstractTrace &trace, const TraceReadProgress &progress);
    ~SampleSink() { flush(); }
    SampleSink(const SampleSink &) = delete;
    SampleSink &operator=(const SampleSink &) = delete;

    void append(const QVector<double> &sample);
    // Appends `rows` samples laid out one after the other, as `append` appends each.
    void appendRows(const double *values, int rows);

    bool stopRequested() const { return m_progress.stopRequested && m_progress.stopRequested(); }
    // The samples appended so far.
    int count() const { return m_count; }
    // The samples gathered go into the trace now.
    void flush();

private:
    // The batch that the last sample completed is announced.
    void announce();

    AbstractTrace &m_trace;
    const TraceReadProgress &m_progress;
    const int m_channels;
    // The samples of the batch not announced yet, one after the other.
    std::vector<double> m_pending;
    int m_gathered = 0;
    int m_count = 0;
};

} // namespace TraceFileRows
