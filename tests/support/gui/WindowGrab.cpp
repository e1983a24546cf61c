/*
 * Helpers for GUI tests. grabWindow shows a widget, flushes its layout, paints it into a PNG in
 * the working directory and reports the image, the path and any unexpected Qt warnings, which
 * GrabResult::ok and problem then judge. inkRatio measures how much of a picture differs from its
 * dominant colour. The key and close helpers first make sure the top-level widget has a native
 * QWindow, then deliver the event to that window rather than to the widget.
 */
#include "support/gui/WindowGrab.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest>

namespace testsupport {

QString GrabResult::problem() const
{
    // Lists exactly the three checks ok() makes, so the text is empty precisely when ok() is true.
    QStringList parts;
    if (path.isEmpty())
        parts << QStringLiteral("the picture was not written");
    if (image.isNull())
        parts << QStringLiteral("the picture is empty");
    if (!warnings.isEmpty())
        parts << QStringLiteral("Qt warnings: ") + warnings.join(QStringLiteral("; "));
    return parts.join(QStringLiteral(", "));
}

GrabResult grabWindow(QWidget *window, const QString &name)
{
    GrabResult result;
    WarningCollector collector;
    // The offscreen platform says this of every window that has a layout; it is no fault.
    collector.allow(QRegularExpression(QStringLiteral("does not support propagateSizeHints")));
    if (!window->isVisible())
        window->show();
    if (!QTest::qWaitForWindowExposed(window))
        result.warnings << QStringLiteral("the window was not exposed");
    // The first pass handles the show and expose; the queued layout requests are then delivered
    // explicitly, and the second pass handles the resizes and repaints they post, so the grab sees
    // the final layout.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    result.image = window->grab().toImage();
    // Relative to the current directory, e.g. name "device_panel" becomes
    // "<cwd>/device_panel.png".
    const QString path = QDir::current().absoluteFilePath(name + QStringLiteral(".png"));
    // The path stays empty when the image is null or saving fails, which ok() reports.
    if (!result.image.isNull() && result.image.save(path, "PNG"))
        result.path = path;
    result.warnings = collector.unexpected();
    return result;
}

double inkRatio(const QImage &image)
{
    if (image.isNull())
        return 0.0;
    // One QRgb per pixel with alpha forced opaque, so pixels that differ only in alpha count as
    // one colour.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++counts[line[x]];
    }
    // For example, 100 pixels of which 90 are white give (100 - 90) / 100 = 0.1.
    int most = 0;
    for (int c : qAsConst(counts))
        most = std::max(most, c);
    const double total = double(rgb.width()) * rgb.height();
    return total > 0 ? (total - most) / total : 0.0;
}

void sendWindowKey(QWidget *topLevel, int type, Qt::Key key, Qt::KeyboardModifiers modifiers,
                   bool autoRepeat, const QString &text)
{
    QWidget *window = topLevel->window();
    // winId() creates the native window, so windowHandle() below is not null.
    if (!window->windowHandle())
        window->winId();
    // With the default empty text, windowKeyPress and windowKeyRelease send events without text.
    QKeyEvent event(static_cast<QEvent::Type>(type), key, modifiers, text, autoRepeat);
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

void windowKeyPress(QWidget *topLevel, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    sendWindowKey(topLevel, QEvent::KeyPress, key, modifiers);
}

void windowKeyRelease(QWidget *topLevel, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    sendWindowKey(topLevel, QEvent::KeyRelease, key, modifiers);
}

void systemKey(QWidget *topLevel, int type, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget *window = topLevel->window();
    if (!window->windowHandle())
        window->winId();
    // The text a keyboard gives with a printable key.
    QString text;
    // Letters are always lower case, whatever the Shift state; a Ctrl+letter carries no text. For
    // example, Key_7 gives "7" and Key_C gives "c".
    if (key == Qt::Key_Space)
        text = QStringLiteral(" ");
    else if (key == Qt::Key_Return)
        text = QStringLiteral("\r");
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        text = QChar(QLatin1Char(char('0' + (key - Qt::Key_0))));
    else if (key >= Qt::Key_A && key <= Qt::Key_Z && !modifiers.testFlag(Qt::ControlModifier))
        text = QChar(QLatin1Char(char('a' + (key - Qt::Key_A))));
    qt_handleKeyEvent(window->windowHandle(), static_cast<QEvent::Type>(type), key, modifiers,
                      text);
}

void systemKeyClick(QWidget *topLevel, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Press before release, each built with the same key text.
    systemKey(topLevel, QEvent::KeyPress, key, modifiers);
    systemKey(topLevel, QEvent::KeyRelease, key, modifiers);
}

bool systemClose(QWidget *topLevel)
{
    QWidget *window = topLevel->window();
    if (!window->windowHandle())
        window->winId();
    // The platform's close request reaches the native window as a close event, which passes it
    // on to the widget's closeEvent.
    QCloseEvent event;
    QCoreApplication::sendEvent(window->windowHandle(), &event);
    // A window that accepts the event but stays visible counts as not closed.
    return event.isAccepted() && !window->isVisible();
}

} // namespace testsupport
