#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class AbstractTrace;
class QIODevice;
class Settings;

// The readers of the trace-file formats: the native text file, the binary ".T46" contour file
// and headerless number columns. They read from a device and append to a trace; opening the
// file, logging and the provider's signals are the file provider's part.
//
// Numbers in rows are read as the C library's strtod reads decimal numbers ('.' as decimal point,
// "5.e-1" and "1.E+05" among them), to the nearest double (TraceFileNumbers); a column file takes
// the longest prefix of a token that has the form of a number, a native file's number must be
// the whole of its token. A number that is not finite (nan, inf) or too large for a double is an
// error in every format; one too small for a double is read as the double nearest to it, a zero
// of its sign (1e-400 as 0, -1e-400 as -0).

// The main trace's samples are announced in batches of this many.
inline constexpr int kTraceBatchSize = 500;

// Bounds that keep a damaged or hostile text file from costing unbounded memory: the longest
// line of any text trace file, the longest header line of a native file (a key and its value),
// and the largest UTF-16 or UTF-32 file (such a file is decoded whole). A file beyond any of them
// is refused with a TooLong result.
inline constexpr int kMaxTraceLineLength = 1 << 20;
inline constexpr int kMaxHeaderLineLength = 1 << 16;
inline constexpr int kMaxDecodedFileSize = 256 << 20;

// The most additional traces a native profile file may hold: far more than anyone records for
// one trace. A file whose header counts more is refused before anything is read, so that a
// damaged count cannot make hundreds of thousands of empty traces.
inline constexpr int kMaxAdditionalTraces = 1000;
// The most samples a trace holds: each channel is one container of doubles, which holds at most
// 2^28 of them.
inline constexpr int kMaxTraceSamples = 250000000;

// What a reader reports while it reads.
struct TraceReadProgress
{
    // Samples [from, from + count) of the trace are complete; count is kTraceBatchSize.
    std::function<void(int from, int count)> batchReady;
    // Polled between samples (where many rows are read at a time, before every batch of them);
    // true stops the read.
    std::function<bool()> stopRequested;
};

struct TraceReadResult
{
    enum Status {
        Ok,
        // A token that is not a number (column files, rows of native files), a number that is
        // not finite or too large for a double (every format), or a row of a native file that is
        // not whole: a blank line inside a counted block, fewer numbers than the trace has
        // channels.
        BadNumber,
        // The header names a trace kind of the other class than the trace being filled.
        WrongTraceClass,
        // A ".T46" file shorter than its layout or with a negative sample count; a native file
        // cut inside a header, with fewer rows or additional traces than its header counts, with
        // an additional block of no row that does not count it, or with a count beyond the range
        // of int.
        Damaged,
        // A line, a header line or a UTF-16 or UTF-32 file beyond its bound.
        TooLong,
        // More samples than a trace holds or than the memory available takes (refused before
        // they are read), or more additional traces than kMaxAdditionalTraces.
        TooLarge,
        // No sample of the (main) trace: an empty file or one of blank lines, a ".T46" of no
        // samples, a native file whose main block holds no row.
        Empty,
        Cancelled
    };
    Status status = Ok;
    // What went wrong, for the log; for a good read, what it left unread.
    QString detail;

    // What a good read of a native file left in the file, each by the line it begins on (0 for
    // none). The trace then holds less than its file, which must not be rewritten from the trace.
    struct Unread
    {
        // Rows after the rows a block counts, or after the blank line that ends a block without
        // a count.
        int rowsLine = 0;
        // Blocks after the additional traces the main header counts.
        int blocksLine = 0;
        // A row with more numbers than the trace has channels.
        int columnsLine = 0;
        // Text after the last row the file counts that begins no block (a note).
        int textLine = 0;
        // A header line that is not UTF-8 text (read with replacement characters).
        int headerLine = 0;
        // A header line beyond what a header keeps (TraceFileHeader::kMaxKeptBytes): the file
        // could not be written back whole.
        int unkeptLine = 0;

        bool any() const
        {
            return rowsLine || blocksLine || textLine || columnsLine || headerLine || unkeptLine;
        }
    };
    Unread unread;

    bool ok() const { return status == Ok; }
};

// Reads a native trace file into trace (a ProfileTrace for PROFILE and ADDITIONAL_TRACE
// headers, a ContourTrace for CONTOUR and CONTOURPROF). path becomes the file path of the trace
// and the name and path of its additional traces. Missing header keys take their defaults from
// settings. A header ends at its "point_count:" line (the blank lines after it are no rows) or
// at the first line without ':'; a blank line inside a header, which more header lines follow,
// is part of it (but a "trace_type:" line after a blank line begins a block).
//
// The main header and the block header of each additional trace are read by one rule (a key
// is the text before the first ':'; a later line of a key wins). An additional trace takes the
// main header's speed, cut-off and controller, which are its family's, and keeps its own
// creation date. Every trace read keeps the header of its block as the file holds it
// (AbstractTrace::fileHeader, TraceFileHeader), so that a rewrite of the file keeps every line.
//
// A row holds its numbers alone between blanks, one for each channel of the trace; a row with
// anything else in place of a number (a decimal comma, a stray character, a word after the
// numbers), with fewer numbers (a row cut short), or a blank line inside a counted block, is
// refused with its line (BadNumber), never read as zeros. Each block's rows are its
// "point_count" rows, or without the key the lines up to a blank line; blank lines between blocks
// are skipped, and a block begins with its header.
//
// What the file holds beyond what its header counts is not read but told (TraceReadResult::
// unread): rows after a block's rows, blocks after the additional traces, other text after the
// last row, numbers after a row's channels, and header lines that cannot be written back (not
// UTF-8, or beyond what a header keeps).
//
// A main block without a row is refused (Empty), and so is an additional block without
// "point_count" and without a row (Damaged). A header that the file ends inside (also right
// after an empty "point_count:", or inside a key before its ':'), a block that ends before its
// "point_count" rows, and a file that ends before its "addittional_trace_count" blocks, are
// damaged (a save cut short): the read fails, keeping what was read. Every reader makes
// room for the samples before it reads them, for the whole count where the header gives one that
// the file's size can hold, and refuses samples that the trace or the memory available cannot hold.
TraceReadResult readNativeTrace(QIODevice &in, const QString &path, AbstractTrace &trace,
                                const Settings &settings, const TraceReadProgress &progress);

// Reads a ".T46" file: N at byte 440 (int32), the X step at 520 (binary64), N int16 samples at
// 700, the Y scale right after them (binary64), all little-endian. A file shorter than
// 780 + 2 N bytes, or with N < 0, is refused before anything is appended; so is one of N = 0
// (Empty).
TraceReadResult readBinaryContour(QIODevice &in, AbstractTrace &trace, const Settings &settings,
                                  const TraceReadProgress &progress);

// Reads number columns, one sample per line, as many numbers as the trace has channels (missing
// trailing numbers are 0). Blank lines are skipped; a line whose first number equals the first
// number of the last kept line is skipped; a token that is not a number ends the read. A file
// without a sample is refused (Empty).
TraceReadResult readNumberColumns(QIODevice &in, AbstractTrace &trace, const Settings &settings,
                                  const TraceReadProgress &progress);

// The trace kind (E_ANALISIS_TYPE) named by the first line of a trace file: "trace_type:"
// followed by one of the four type words, with a UTF-8 byte-order mark and blanks around the
// key and the word ignored. -1 when the first line names none.
int traceTypeOfFirstLine(QIODevice &in);
int traceTypeOfFile(const QString &path);

// The type word of a trace kind; empty for a value that is none of the four.
QString traceTypeWord(int type);
