/*
 * Checks how arguments become a photo or an answer with an exit code, and how the environment
 * decides the Qt platform. The two table-driven tests take their rows from the functions ending in
 * _data. The arguments are plain lists, while the platform test changes the environment of the
 * whole process and puts values back at its end.
 */
#include "app/command_line.h"

#include <QCoreApplication>
#include <QTest>

using namespace lumeno;

// The command line: a photo to open, --help, --version, an option not known.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The version row expects "lumeno 0.1", which is built from these two values.
        QCoreApplication::setApplicationName(QStringLiteral("lumeno"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));
    }
    void photoGiven();
    void answers_data();
    void answers();
    void platform_data();
    void platform();
};

void TestCommandLine::photoGiven()
{
    // The first entry is the program's own name, so a list of one holds no photo.
    QCOMPARE(readCommandLine({"lumeno"}).photo, std::nullopt);
    QCOMPARE(readCommandLine({"lumeno", "/p/a.jpg"}).photo, std::optional<QString>("/p/a.jpg"));
    QCOMPARE(readCommandLine({"lumeno", "a.jpg", "b.jpg"}).photo,
             std::optional<QString>("a.jpg")); // a second is ignored
    // No answer means there is nothing to print in place of opening the photo.
    QCOMPARE(readCommandLine({"lumeno", "/p/a.jpg"}).answer, std::nullopt);
}

void TestCommandLine::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("contains");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("help") << QStringList{"lumeno", "--help"} << "[options] [photo]" << 0;
    QTest::newRow("version") << QStringList{"lumeno", "--version"} << "lumeno 0.1" << 0;
    QTest::newRow("unknown option, with the usage")
        << QStringList{"lumeno", "--frobnicate"} << "Unknown option 'frobnicate'" << 1;
}

void TestCommandLine::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, contains);
    QFETCH(int, exitCode);
    const CommandLine line = readCommandLine(arguments);
    // Stops the row here if there is no answer, before the lines below dereference it.
    QVERIFY(line.answer);
    QVERIFY2(line.answer->contains(contains), qPrintable(*line.answer));
    QCOMPARE(line.exitCode, exitCode);
    // Only a refused option must bring the usage with it; for --frobnicate the code is 1.
    if (exitCode != 0)
        QVERIFY(line.answer->contains(QStringLiteral("Usage:")));
    QCOMPARE(line.photo, std::nullopt);
}

void TestCommandLine::platform_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("chosen");
    QTest::addColumn<QByteArray>("platform");
    QTest::newRow("X11 beside Wayland") << QByteArray(":0") << QByteArray() << QByteArray("xcb");
    QTest::newRow("the user's choice stays") << QByteArray(":0") << QByteArray("wayland") << QByteArray("wayland");
    // An empty value stands for an unset variable, and qgetenv returns the same empty array for
    // one, so this row expects the platform to stay unset.
    QTest::newRow("no X11: native") << QByteArray() << QByteArray() << QByteArray();
}

void TestCommandLine::platform()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, chosen);
    QFETCH(QByteArray, platform);
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
    display.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", display);
    chosen.isEmpty() ? qunsetenv("QT_QPA_PLATFORM") : qputenv("QT_QPA_PLATFORM", chosen);
    choosePlatform();
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), platform);
    qputenv("DISPLAY", savedDisplay);
    qputenv("QT_QPA_PLATFORM", savedPlatform);
}

// Runs with a QCoreApplication, so no display is needed while the rows change DISPLAY.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
