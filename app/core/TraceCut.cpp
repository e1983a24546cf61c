/*
 * Writes a cut recording's counts into its file name and reads them back, and words the cut for
 * the user. fileMark builds "_прервана_<arrived>" and adds "_из_<expected>" only when expected is
 * positive. cutTracePath puts the mark before the suffix, and cutOfTracePath matches the same
 * pattern at the end of the base name, so a name one of them makes the other reads back.
 */
#include "core/TraceCut.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kCutWord = QStringLiteral("прервана");

QString fileMark(const TraceCut &cut)
{
    QString mark = QLatin1Char('_') + kCutWord + QLatin1Char('_') + QString::number(cut.arrived);
    if (cut.expected > 0)
        mark += QStringLiteral("_из_") + QString::number(cut.expected);
    return mark;
}

} // namespace

QString cutTracePath(const QString &path, const TraceCut &cut)
{
    // The mark goes before the last suffix of the file's own name.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot counts as the suffix only when it lies after the last slash and is not the name's
    // first character. "a.d/b" (slash 3, dot 1) and ".hidden" (slash -1, dot 0) both get the mark
    // at the end.
    const int at = dot > slash + 1 ? dot : path.size();
    return path.left(at) + fileMark(cut) + path.mid(at);
}

std::optional<TraceCut> cutOfTracePath(const QString &path)
{
    // A second file of the same second carries its number after the mark (freeFilePath).
    static const QRegularExpression mark(
        QStringLiteral("_%1_([0-9]{1,9})(?:_из_([0-9]{1,9}))?(?:_[0-9]+)?$").arg(kCutWord));
    const QRegularExpressionMatch match = mark.match(QFileInfo(path).completeBaseName());
    if (!match.hasMatch())
        return std::nullopt;
    TraceCut cut;
    cut.arrived = match.captured(1).toInt();
    // When no count was written the group is empty, toInt gives 0, and that 0 is the "none
    // announced" value.
    cut.expected = match.captured(2).toInt();
    return cut;
}

QString cutShortText(const TraceCut &cut)
{
    QString text = kCutWord + QStringLiteral(": ") + QString::number(cut.arrived);
    if (cut.expected > 0)
        text += QStringLiteral(" из ") + QString::number(cut.expected);
    return text;
}

QString cutCountText(const TraceCut &cut, bool contour)
{
    QString text
        = (contour ? QStringLiteral("точек получено: ") : QStringLiteral("отсчётов получено: "))
        + QString::number(cut.arrived);
    if (cut.expected > 0)
        text += QStringLiteral(" из ") + QString::number(cut.expected);
    return text;
}
