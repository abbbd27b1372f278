#include "core/viewer_state.h"
#include "imaging/picture.h"
#include "platform/scripted_platform.h"
#include "tests/support/test_pictures.h"
#include "tests/support/window_fixture.h"
#include "tools/compression_window.h"
#include "tools/conversion_window.h"
#include "tools/scaling_window.h"
#include "tools/tool_runs.h"
#include "viewer/viewer_window.h"

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumeno;

// Each tool's bulk runs closed midway, every way a window closes: the run
// ends before its next file, what was written is whole, nothing half-written
// or temporary is left, and the window is freed.
class TestToolClose : public QObject, public test::WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void closedMidRun_data();
    void closedMidRun();
    void cancelledPreparingKeepsNothing();

private:
    QDialog *openTool(const QString &run, TForm7g *viewer);

    QStringList m_sources;
};

namespace {
constexpr int kPhotos = 8;

template <typename T>
T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}
} // namespace

void TestToolClose::initTestCase()
{
    imaging::startup();
}

void TestToolClose::init()
{
    makeFixture();
    m_sources.clear();
    for (int i = 0; i < kPhotos; ++i) {
        const QString name = path(QStringLiteral("p%1.jpg").arg(i));
        test::writePicture(name, test::gradientPicture(600, 400), "jpeg", 90);
        m_sources << name;
    }
    m_state.PhotoList = m_sources;
    m_state.PhotoLastIndex = kPhotos - 1;
    m_state.PhotoIndex = 0;
    m_state.PhotoWidth = 600;
    m_state.PhotoHeight = 400;
}

void TestToolClose::cleanup()
{
    dropFixture();
}

// The tool of the run, its choices made, not yet started; started from the
// viewer's menu when there is a viewer.
QDialog *TestToolClose::openTool(const QString &run, TForm7g *viewer)
{
    QDialog *tool = nullptr;
    if (run == u"compress") {
        if (viewer)
            viewer->mn7Click();
        auto *form = viewer ? viewer->form9g() : new TForm9g(*m_platform, m_state, nullptr);
        child<QCheckBox>(form, "CheckBox1")->setChecked(true);
        tool = form;
    } else if (run == u"scale") {
        if (viewer)
            viewer->mn10Click();
        auto *form = viewer ? viewer->form11g() : new TForm11g(*m_platform, m_state, nullptr);
        form->show();
        child<QCheckBox>(form, "CheckBox1")->click();
        child<QLineEdit>(form, "Edit1")->setText(QStringLiteral("2"));
        tool = form;
    } else {
        if (viewer)
            viewer->mn8Click();
        auto *form = viewer ? viewer->form10g() : new TForm10g(*m_platform, m_state, nullptr);
        if (run == u"convert") {
            form->Label2Click();
            child<QRadioButton>(form, "RadioButton5")->setChecked(true); // PNG
            child<QCheckBox>(form, "CheckBox1")->setChecked(true);
        } else {
            run == u"copy" ? form->Label3Click() : form->Label4Click();
            child<QRadioButton>(form, "RadioButton7")->setChecked(true); // JPEG
        }
        tool = form;
    }
    tool->show();
    return tool;
}

void TestToolClose::closedMidRun_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("closedAt"); // before this file's stop test
    for (const char *run : {"compress", "convert", "copy", "move", "scale"}) {
        for (const char *how : {"Закрыть", "title bar", "Escape"})
            QTest::addRow("%s, %s", run, how) << QString::fromLatin1(run) << QString::fromUtf8(how) << 3;
        QTest::addRow("%s, before its first file", run) << QString::fromLatin1(run) << QStringLiteral("Закрыть") << 1;
    }
    QTest::newRow("compress, the viewer closed") << "compress"
                                                 << "viewer" << 3;
    QTest::newRow("move, the viewer closed") << "move"
                                             << "viewer" << 3;
}

void TestToolClose::closedMidRun()
{
    QFETCH(QString, run);
    QFETCH(QString, how);
    QFETCH(int, closedAt);
    QPointer<TForm7g> viewer;
    if (how == u"viewer") {
        viewer = new TForm7g(*m_platform, m_state, nullptr);
        viewer->show();
    }
    QPointer<QDialog> tool = openTool(run, viewer);
    const QString out = path("out");
    m_platform->saveAnswers.push_back(out);

    // Before the third file's stop test the close is queued: it comes from
    // the event loop between two files, as the user's click would.
    auto reads = std::make_shared<int>(0);
    auto closed = std::make_shared<bool>(false);
    auto writtenAtClose = std::make_shared<qsizetype>(-1);
    m_platform->onKeyRead = [this, reads, closed, writtenAtClose, tool, viewer, how, out, closedAt] {
        if (++*reads != closedAt)
            return;
        QMetaObject::invokeMethod(
            this,
            [tool, viewer, how, closed, writtenAtClose, out] {
                // Named outputs; the workers' temporary files of the files
                // ahead must go with the close.
                *writtenAtClose = QDir(out).entryList(QDir::Files).size();
                if (how == u"viewer")
                    viewer->close(); // it frees itself, and the tool with it
                else if (how == u"Escape")
                    QTest::keyClick(tool.data(), Qt::Key_Escape);
                else if (how == u"title bar")
                    tool->close();
                else
                    QTest::mouseClick(child<QWidget>(tool.data(), "Panel2"), Qt::LeftButton);
                *closed = true;
            },
            Qt::QueuedConnection);
    };
    if (run == u"compress")
        static_cast<TForm9g *>(tool.data())->Panel1Click();
    else if (run == u"scale")
        static_cast<TForm11g *>(tool.data())->Panel1Click();
    else
        static_cast<TForm10g *>(tool.data())->Panel1Click();
    QTRY_VERIFY(*closed);
    QTRY_VERIFY(tool.isNull()); // freed
    m_platform->onKeyRead = nullptr;
    QTest::qWait(50);                                  // nothing of the run is left to write
    QCOMPARE(QApplication::overrideCursor(), nullptr); // no hourglass left behind
    // Closed before anything was written: the run's folder goes too.
    if (*writtenAtClose == 0) {
        // Once the workers of the files ahead have dropped what they made.
        QTRY_VERIFY2(!QDir(out).exists(), qPrintable(QDir(out).entryList(QDir::AllEntries | QDir::Hidden).join(u' ')));
        for (const QString &source : m_sources)
            QVERIFY(QFileInfo::exists(source));
        return;
    }

    // The files before the close are written whole; nothing else is there
    // once the workers of the files ahead have dropped their temporary files.
    QTRY_COMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), *writtenAtClose);
    const QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QVERIFY2(written.size() >= closedAt - 1 && written.size() == *writtenAtClose, qPrintable(written.join(u' ')));
    for (int i = 0; i < written.size(); ++i) {
        const QString source = m_sources[i];
        const QString name = written[i];
        QCOMPARE(QFileInfo(name).completeBaseName(), QFileInfo(source).completeBaseName());
        if (run == u"copy" || run == u"move") {
            QCOMPARE(test::readBytes(out + u'/' + name).size(), qsizetype(QFileInfo(path("p7.jpg")).size()));
            QCOMPARE(QFileInfo::exists(source), run == u"copy");
        } else {
            const imaging::Picture picture = imaging::decodeFile(out + u'/' + name);
            QCOMPARE(picture.size(), run == u"scale" ? QSize(300, 200) : QSize(600, 400));
        }
    }
    for (int i = int(written.size()); i < kPhotos; ++i)
        QVERIFY(QFileInfo::exists(m_sources[i])); // the rest untouched
    delete viewer.data();
}

QTEST_MAIN(TestToolClose)
void TestToolClose::cancelledPreparingKeepsNothing()
{
    // Each tool's preparing, its run cancelled: nothing is made, no
    // temporary file is left beside the outputs; not cancelled, it is made.
    QVERIFY(QDir(m_dir->path()).mkdir("out"));
    const QString out = path("out");
    const BatchJob jobs[] = {compressionJob(m_sources, out, 70), conversionJob(m_sources, out, "png", "image/png"),
                             scalingJob(m_sources, out, 2)};
    for (const BatchJob &job : jobs) {
        CancelToken cancelled;
        cancelled.cancel();
        QCOMPARE(job.prepare(m_sources.front(), cancelled).result, ItemResult::Failed);
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
        const PreparedItem made = job.prepare(m_sources.front(), CancelToken());
        QCOMPARE(made.result, ItemResult::Written);
    }
}

#include "test_tool_close.moc"
