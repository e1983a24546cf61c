// A recording cut short is saved under a name that says so, and a file so named is known as a
// cut recording when it is read again: the name is the only place the trace file keeps it.

#include "core/TraceAutoSave.h"
#include "core/TraceCut.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QtTest>

// Registers TraceCut with Qt's meta-type system, so that QTest::addColumn<TraceCut> and QFETCH can
// carry a cut as a column of the data rows.
Q_DECLARE_METATYPE(TraceCut)

using namespace testsupport;

class TestTraceCut : public QObject
{
    Q_OBJECT

private slots:
    void nameTellsTheCut_data();
    void nameTellsTheCut();
    void otherNamesTellNone_data();
    void otherNamesTellNone();
    void secondFileOfASecondStaysCut();
};

void TestTraceCut::nameTellsTheCut_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<TraceCut>("cut");
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("shortText");
    QTest::addColumn<QString>("countText");
    // The mark goes before the suffix: arrived 9751 of expected 20000 turns "…_10_00_00.txt" into
    // "…_10_00_00_прервана_9751_из_20000.txt".
    QTest::newRow("profilometer block")
        << "/data/Профили/Деталь_2024_05_01_10_00_00.txt" << TraceCut {9751, 20000}
        << "/data/Профили/Деталь_2024_05_01_10_00_00_прервана_9751_из_20000.txt"
        << "прервана: 9751 из 20000"
        << "отсчётов получено: 9751 из 20000";
    QTest::newRow("contour, no count announced")
        << "/data/Профили/Контур.txt" << TraceCut {37, 0} << "/data/Профили/Контур_прервана_37.txt"
        << "прервана: 37"
        << "точек получено: 37";
    // The dot in the folder "v1.2" is not taken for a suffix, so a name without one just gets the
    // mark at its end.
    QTest::newRow("dotted folder, no suffix")
        << "/data/v1.2/Деталь" << TraceCut {1, 2} << "/data/v1.2/Деталь_прервана_1_из_2"
        << "прервана: 1 из 2"
        << "отсчётов получено: 1 из 2";
    // Only the last suffix stays after the mark: "Деталь.v2" + mark + ".txt".
    QTest::newRow("two suffixes") << "Деталь.v2.txt" << TraceCut {0, 1000}
                                  << "Деталь.v2_прервана_0_из_1000.txt"
                                  << "прервана: 0 из 1000"
                                  << "отсчётов получено: 0 из 1000";
}

void TestTraceCut::nameTellsTheCut()
{
    QFETCH(QString, path);
    QFETCH(TraceCut, cut);
    QFETCH(QString, marked);
    QFETCH(QString, shortText);
    QFETCH(QString, countText);
    QCOMPARE(cutTracePath(path, cut), marked);
    // Reading the marked name back must give the same arrived and expected counts, since the file
    // itself stores no cut.
    const std::optional<TraceCut> back = cutOfTracePath(marked);
    QVERIFY(back.has_value());
    QCOMPARE(back->arrived, cut.arrived);
    QCOMPARE(back->expected, cut.expected);
    QCOMPARE(cutShortText(cut), shortText);
    QCOMPARE(cutCountText(cut, cut.expected == 0), countText);
}

void TestTraceCut::otherNamesTellNone_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("a recording") << "/data/Профили/Деталь_2024_05_01_10_00_00.txt";
    QTest::newRow("the word alone") << "/data/прервана.txt";
    QTest::newRow("no count") << "/data/Деталь_прервана_.txt";
    QTest::newRow("a word for the count") << "/data/Деталь_прервана_много.txt";
    // A mark whose "из" has no number after it is refused whole, not read as a count with no
    // expected value.
    QTest::newRow("no count announced after из") << "/data/Деталь_прервана_5_из_.txt";
    QTest::newRow("text after the mark") << "/data/Деталь_прервана_5_из_9_копия.txt";
    // Only the file's own name is searched; a mark on a folder higher up the path tells nothing.
    QTest::newRow("the mark on the folder") << "/data/Деталь_прервана_5_из_9/Деталь.txt";
    // Digits of another script do not count as a number.
    QTest::newRow("other digits") << QStringLiteral("/data/Деталь_прервана_٥.txt");
}

void TestTraceCut::otherNamesTellNone()
{
    QFETCH(QString, path);
    QVERIFY(!cutOfTracePath(path).has_value());
}

// Two recordings cut in one second get two files; the second's number follows the mark, and it
// still reads as the cut it was saved for.
void TestTraceCut::secondFileOfASecondStaysCut()
{
    ScratchDir dir;
    const TraceCut cut {499, 1000};
    const QString first = cutTracePath(dir.filePath(QStringLiteral("Деталь.txt")), cut);
    // Creating the file takes the first path, so freeFilePath has to return another one; the
    // number it adds after the mark must not hide the cut.
    QFile taken(first);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    const QString second = freeFilePath(first);
    QVERIFY(second != first);
    const std::optional<TraceCut> back = cutOfTracePath(second);
    QVERIFY(back.has_value());
    QCOMPARE(back->arrived, 499);
    QCOMPARE(back->expected, 1000);
}

QTEST_GUILESS_MAIN(TestTraceCut)
#include "tst_TraceCut.moc"
