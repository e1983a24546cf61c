#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <optional>
#include <utility>

class AbstractTrace;

// The header lines of a native trace file as the program writes them for a trace: each key with
// its value's text, in the order the lines are written.
using TraceHeaderValues = QVector<std::pair<QString, QString>>;

// What the program writes into the header of a point block of trace: "trace_type", the lines
// of its kind (AbstractTrace::headerText), "controler_name" and "creation_date", then
// "addittional_trace_count" when additionalCount >= 0 (the main header of a PROFILE file), and
// "point_count".
TraceHeaderValues traceHeaderValues(const AbstractTrace &trace, int additionalCount,
                                    int pointCount);

// The header of one point block of a native trace file as the file holds it: its lines as they
// were read (every line from the end of the block before, or the start of the file, up to the
// block's first row: blank lines, lines the program does not know and values it cannot parse
// among them), the keys parsed from them, and what the program made of them.
//
// The reader fills it; the writer writes a trace that has one back through it
// (`writtenFor`): every line in its place, as it was, except the values the program has changed
// since the read (a cut-off, a console), which take the new value in their line. So a rewrite
// loses no line of the header and changes only what the user changed.
//
// Parsing: a line's key is the text before its first ':' and its value the text after it, both
// trimmed (so a creation date keeps the colons of its time); a later line of a key replaces the
// value of an earlier one, and it is the later line that a change is written into.
class TraceFileHeader
{
public:
    // The most a header keeps: far more than a header holds, little beside a trace. A line
    // counts its bytes and kLineCost more, about what it costs beside its text.
    static constexpr int kMaxKeptBytes = 1 << 20;
    static constexpr int kLineCost = 32;

    // Adds the line [begin, end), without its line end, and parses it. False when the line is
    // beyond what the header keeps (kMaxKeptBytes): the header then keeps no line at all
    // (`complete` is false), but its keys are parsed on.
    bool addLine(const char *begin, const char *end);
    // Every line added is kept: the header can be written back.
    bool complete() const { return m_complete; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    QString text(const QString &key, const QString &fallback) const
    {
        return m_values.value(key, fallback);
    }
    // A number of the header, or fallback when the key is missing; a value that does not
    // convert gives 0, and so does one that is not finite, which *finite tells.
    double number(const QString &key, double fallback, bool *finite) const;
    int integer(const QString &key, int fallback) const;
    // A count (of rows, of additional traces): fallback when the key is missing, 0 for a value
    // that is not a whole number (as QString::toInt converts it), and nothing for a whole number
    // beyond the range of int, which no file of the program holds.
    std::optional<int> count(const QString &key, int fallback) const;

    // What the program made of the header at the read: the values it would write for the trace
    // as read (traceHeaderValues).
    void setReadValues(TraceHeaderValues values) { m_readValues = std::move(values); }

    // The header's lines for a trace whose header values are now `now`, each line ending with a
    // line feed. A line whose key the program writes keeps its text while the program's value
    // is the one it had at the read; otherwise its value takes the new text, the bytes around
    // the value staying as they were. A key the file does not hold is added, in the program's
    // order, when its value is not the one the read took for it (a default); "point_count" is
    // always added. Every other line is written as it was read.
    QByteArray writtenFor(const TraceHeaderValues &now) const;

private:
    struct Line
    {
        QByteArray text;
        // The key, empty for a line without ':'.
        QString key;
        // Where the value lies in the text, blanks around it left out.
        int valueBegin = 0;
        int valueEnd = 0;
    };

    // Where a line of the key goes that the file does not hold: before the first line of a key
    // written after it, else after the last line that is not blank.
    int insertionPoint(const TraceHeaderValues &now, int index) const;

    QVector<Line> m_lines;
    qint64 m_keptBytes = 0;
    bool m_complete = true;
    // The value of every key, from its last line.
    QHash<QString, QString> m_values;
    // The last kept line of every key.
    QHash<QString, int> m_lastLine;
    TraceHeaderValues m_readValues;
};
