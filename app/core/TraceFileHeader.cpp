/*
 * Builds a trace's header as ordered key/value pairs, and keeps a header that was read so it can
 * be written back with as few changes as possible. traceHeaderValues lists the type, the kind's
 * own lines, the controller, the date, an optional count of additional traces and the point count.
 * addLine collects every value it reads. While the header stays under a byte limit, addLine also
 * keeps each raw line with the bounds of its value. writtenFor then rewrites only the values that
 * differ and inserts new keys in the order of the new list, so other text and spacing stay as they
 * were.
 */
#include "core/TraceFileHeader.h"

#include "core/AbstractTrace.h"
#include "core/TraceFileKeys.h"
#include "core/TraceFileNumbers.h"
#include "core/TraceFileReader.h"

#include <QRegularExpression>

#include <cmath>
#include <cstring>

namespace {

// A header value on one line: line breaks in a free text would end the header early.
QString singleLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

TraceHeaderValues traceHeaderValues(const AbstractTrace &trace, int additionalCount, int pointCount)
{
    using namespace TraceFileKeys;
    TraceHeaderValues values {{kTraceType, traceTypeWord(trace.type)}};
    // The kind's lines, "key:value" each.
    const QString kindLines = trace.headerText();
    for (const QStringRef &line : kindLines.splitRef(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int colon = line.indexOf(QLatin1Char(':'));
        values.append({line.left(colon).toString(), line.mid(colon + 1).toString()});
    }
    values.append({kControllerName, singleLine(trace.controllerName)});
    values.append({kCreationDate, trace.creationDateText()});
    // A negative additionalCount leaves this key out of the header.
    if (additionalCount >= 0)
        values.append({kAdditionalTraceCount, QString::number(additionalCount)});
    values.append({kPointCount, QString::number(pointCount)});
    return values;
}

bool TraceFileHeader::addLine(const char *begin, const char *end)
{
    using TraceFileNumbers::isBlank;
    const int size = int(end - begin);
    // Only the first colon splits key from value, so a value such as a time "12:30" keeps its own
    // colons.
    const auto *colon = static_cast<const char *>(std::memchr(begin, ':', size_t(size)));
    QString key;
    int valueBegin = 0;
    int valueEnd = 0;
    if (colon) {
        key = QString::fromUtf8(begin, int(colon - begin)).trimmed();
        valueBegin = int(colon - begin) + 1;
        // valueBegin and valueEnd skip the blanks around the value. writtenFor replaces only that
        // span: "Type :  abc  " keeps "Type :  " and the trailing blanks.
        while (valueBegin < size && isBlank(begin[valueBegin]))
            ++valueBegin;
        valueEnd = size;
        while (valueEnd > valueBegin && isBlank(begin[valueEnd - 1]))
            --valueEnd;
        // Values are stored even after the kept lines are dropped, so parsing goes on past the
        // size limit.
        m_values.insert(key,
                        QString::fromUtf8(begin + valueBegin, valueEnd - valueBegin).trimmed());
    }
    if (!m_complete)
        return false;
    m_keptBytes += size + kLineCost;
    // Past kMaxKeptBytes every kept line is discarded and addLine returns false from then on.
    // kLineCost adds a per-line charge on top of the line's bytes.
    if (m_keptBytes > kMaxKeptBytes) {
        m_complete = false;
        m_lines = {};
        m_lastLine = {};
        return false;
    }
    if (colon)
        m_lastLine.insert(key, m_lines.size());
    m_lines.append({QByteArray(begin, size), key, valueBegin, valueEnd});
    return true;
}

double TraceFileHeader::number(const QString &key, double fallback, bool *finite) const
{
    *finite = true;
    if (!m_values.contains(key))
        return fallback;
    bool ok = false;
    const double value = m_values.value(key).toDouble(&ok);
    if (!ok)
        return 0.0;
    if (!std::isfinite(value)) {
        *finite = false;
        // Infinity or NaN also gives 0.0, but *finite turns false so the caller can tell the two
        // cases apart.
        return 0.0;
    }
    return value;
}

int TraceFileHeader::integer(const QString &key, int fallback) const
{
    // A value that does not parse gives toInt's 0.
    return m_values.contains(key) ? m_values.value(key).toInt() : fallback;
}

std::optional<int> TraceFileHeader::count(const QString &key, int fallback) const
{
    if (!m_values.contains(key))
        return fallback;
    const QString value = m_values.value(key);
    bool ok = false;
    const int converted = value.toInt(&ok);
    if (ok)
        return converted;
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    // Digits that toInt rejected are out of int range and give nullopt; any other text gives 0.
    // "99999999999" gives nullopt, "abc" gives 0.
    if (wholeNumber.match(value).hasMatch())
        return std::nullopt;
    return 0;
}

int TraceFileHeader::insertionPoint(const TraceHeaderValues &now, int index) const
{
    const auto order = [&now](const QString &key) {
        for (int k = 0; k < now.size(); ++k) {
            if (now.at(k).first == key)
                return k;
        }
        return -1;
    };
    // The new key goes before the first kept line whose key comes later in now's order. Lines
    // without a key, and keys absent from now (order -1), never qualify.
    for (int i = 0; i < m_lines.size(); ++i) {
        if (!m_lines.at(i).key.isEmpty() && order(m_lines.at(i).key) > index)
            return i;
    }
    // Otherwise the key goes after the last non-blank line, so it is not placed after trailing
    // blank lines.
    int last = m_lines.size();
    while (last > 0
           && TraceFileNumbers::isBlankLine(m_lines.at(last - 1).text.cbegin(),
                                            m_lines.at(last - 1).text.cend()))
        --last;
    return last;
}

QByteArray TraceFileHeader::writtenFor(const TraceHeaderValues &now) const
{
    const auto readValue = [this](const QString &key) -> const QString * {
        for (const auto &[readKey, value] : m_readValues) {
            if (readKey == key)
                return &value;
        }
        return nullptr;
    };
    // The new value of each line whose value changed, and the lines added before each line.
    QVector<std::optional<QByteArray>> changed(m_lines.size());
    QVector<QVector<int>> added(m_lines.size() + 1);
    for (int k = 0; k < now.size(); ++k) {
        const auto &[key, value] = now.at(k);
        const QString *read = readValue(key);
        const auto line = m_lastLine.constFind(key);
        if (line != m_lastLine.cend()) {
            // A kept key is compared with its m_readValues entry when there is one, otherwise with
            // the parsed value.
            if (value != (read ? *read : m_values.value(key)))
                changed[*line] = value.toUtf8();
        } else if (key == TraceFileKeys::kPointCount || !read || value != *read) {
            added[insertionPoint(now, k)].append(k);
        }
    }
    QByteArray out;
    for (int i = 0; i <= m_lines.size(); ++i) {
        for (int k : qAsConst(added.at(i)))
            out += now.at(k).first.toUtf8() + ':' + now.at(k).second.toUtf8() + '\n';
        if (i == m_lines.size())
            break;
        const Line &line = m_lines.at(i);
        if (changed.at(i)) {
            // Splicing keeps the bytes before the value (key, colon, blanks) and those after it.
            out += line.text.left(line.valueBegin) + *changed.at(i) + line.text.mid(line.valueEnd);
        } else {
            out += line.text;
        }
        out += '\n';
    }
    return out;
}
