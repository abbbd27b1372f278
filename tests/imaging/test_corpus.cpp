// Every picture of the shared corpus, good and broken, and the hostile files
// made here, must decode cleanly or be refused cleanly: no crash, no hang, no
// allocation for a size the file cannot hold.

#include "imaging/picture.h"
#include "imaging/png_reader.h"
#include "imaging/turn_file.h"
#include "ui/messages.h"
#include "tests/support/hostile_files.h"
#include "tests/support/memory_limit.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <sys/resource.h>

using namespace lumeno::imaging;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QSize gifScreenSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(10);
    if (head.size() < 10)
        return {};
    return QSize(uchar(head[6]) | uchar(head[7]) << 8, uchar(head[8]) | uchar(head[9]) << 8);
}
} // namespace

class TestCorpus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyFile_data();
    void everyFile();
    void validFilesMostlyDecode();
    void everyFileTurnsOrIsLeftAlone_data() { everyFile_data(); }
    void everyFileTurnsOrIsLeftAlone();

private:
    struct Row {
        QString path; // from the corpus's folder, or hostile/NAME
        QString file; // where it is
        QString expected;
        QSize size;
        QString note;
    };
    QList<Row> m_rows;
    QTemporaryDir m_hostile;
    int m_validRaster = 0;
    int m_validDecoded = 0;
    QMap<QString, int> m_turnOutcomes;
};

void TestCorpus::initTestCase()
{
    startup();
    QFile manifest(QStringLiteral(LUMENO_CORPUS_DIR "/MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        QFAIL("the shared corpus is missing at " LUMENO_CORPUS_DIR
              " (cmake -DLUMENO_CORPUS_DIR=... names another place)");
    manifest.readLine(); // header
    while (!manifest.atEnd()) {
        const QStringList fields = QString::fromUtf8(manifest.readLine()).chopped(1).split(u'\t');
        if (fields.size() < 6)
            continue;
        m_rows.append({fields[0], QStringLiteral(LUMENO_CORPUS_DIR "/") + fields[0], fields[2],
                       QSize(fields[3].toInt(), fields[4].toInt()), fields[5]});
    }
    QVERIFY(m_rows.size() > 1000);
    // Files made to cost a decoder minutes or gigabytes, beside the corpus's own.
    QVERIFY(m_hostile.isValid());
    const QStringList hostile = lumeno::test::writeHostileFiles(m_hostile.path());
    QCOMPARE(hostile.size(), 16); // six of today's formats and JPEG, four to turn, six DNGs
    for (const QString &name : hostile)
        m_rows.append({QStringLiteral("hostile/") + name, m_hostile.filePath(name), QStringLiteral("hostile"), {}, {}});
}

void TestCorpus::everyFile_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < m_rows.size(); ++i)
        QTest::newRow(qPrintable(m_rows[i].path)) << i;
}

void TestCorpus::everyFile()
{
    QFETCH(int, row);
    const Row &entry = m_rows[row];
    if (entry.expected == u"hostile") {
        // Within bounds of memory (what is in use plus 1 GB) and time, for
        // the viewer (whole) and the sheet (a box).
        const double before = cpuSeconds();
        for (const QSize box : {QSize(), QSize(206, 154)}) {
            const Picture picture =
                lumeno::test::withMemoryMargin(1024 * 1024 * 1024, [&] { return decodeFile(entry.file, {box}); });
            QVERIFY(picture.isNull() || qint64(picture.image().width()) * picture.image().height() <= kMaxPixels);
        }
        QVERIFY2(cpuSeconds() - before < 5.0, qPrintable(QString::number(cpuSeconds() - before)));
    }
    const Picture picture = decodeFile(entry.file);

    // The thumbnail cache's simple PNG reader: what it reads, it reads as Qt does.
    QFile file(entry.file);
    if (file.size() < 64 * 1024 * 1024 && file.open(QIODevice::ReadOnly) && file.peek(8) == "\x89PNG\r\n\x1a\n") {
        const QByteArray png = file.readAll();
        const auto simple =
            lumeno::test::withMemoryMargin(1024 * 1024 * 1024, [&] { return decodeSimplePng(png, 4096); });
        if (simple && !simple->isNull())
            QCOMPARE(*simple, QImage::fromData(png, "png"));
    }

    // Either a clean refusal (0 x 0) or a whole picture.
    if (picture.isNull()) {
        QCOMPARE(picture.size(), QSize(0, 0));
    } else {
        QVERIFY(picture.width() > 0 && picture.height() > 0);
        QCOMPARE(picture.image().size(), picture.size());
        QVERIFY(qint64(picture.width()) * picture.height() <= kMaxPixels);
    }

    if (entry.expected != u"valid" || entry.size.isEmpty())
        return;
    ++m_validRaster;
    if (picture.isNull())
        return;
    ++m_validDecoded;
    static const QRegularExpression turned(QStringLiteral("orientation [5-8]"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QSize upright = turned.match(entry.note).hasMatch() ? entry.size.transposed() : entry.size;
    if (entry.path.endsWith(u".gif") && picture.size() != upright) {
        // Where the first frame lies outside the logical screen, the screen's size
        // is the picture's size.
        QCOMPARE(picture.size(), gifScreenSize(entry.file));
        return;
    }
    QCOMPARE(picture.size(), upright);
}

void TestCorpus::validFilesMostlyDecode()
{
    // Files using rare codecs may be refused; ordinary ones must not be.
    qInfo("%d of %d valid raster files decoded", m_validDecoded, m_validRaster);
    QVERIFY(m_validDecoded >= m_validRaster * 85 / 100);
}

void TestCorpus::everyFileTurnsOrIsLeftAlone()
{
    // A copy of the file turned: whole in its own format, or refused and left byte for byte.
    QFETCH(int, row);
    const QString source = m_rows[row].file;
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy"));
    QVERIFY(QFile::copy(source, copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QFile original(source);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    const QSize shown = decodeFile(copy).size();
    const Format format = detectFormat(copy);
    // A hostile file's turn stays within the decoder's bounds: what is in
    // use plus 1 GB, and a few seconds.
    const bool hostile = m_rows[row].expected == u"hostile";
    const double started = cpuSeconds();
    const TurnOutcome outcome =
        hostile ? lumeno::test::withMemoryMargin(1024 * 1024 * 1024, [&] { return turnPhotoFile(copy, TurnDirection::Right); })
                : turnPhotoFile(copy, TurnDirection::Right);
    QVERIFY2(!hostile || cpuSeconds() - started < 5.0, qPrintable(QString::number(cpuSeconds() - started)));
    QFile turned(copy);
    QVERIFY(turned.open(QIODevice::ReadOnly));
    m_turnOutcomes[outcome.result == TurnResult::Turned ? QStringLiteral("turned") : lumeno::messages::turnReason(outcome.reason, outcome.systemError)]++;
    if (outcome.result != TurnResult::Turned) {
        QVERIFY(!lumeno::messages::turnReason(outcome.reason, outcome.systemError).isEmpty());
        QCOMPARE(turned.readAll(), before);
        return;
    }
    QCOMPARE(detectFormat(copy), format);
    if (!shown.isEmpty() && format != Format::Gif) // a GIF's frames may lie outside its screen
        QCOMPARE(decodeFile(copy).size(), shown.transposed());
}

void TestCorpus::cleanupTestCase()
{
    for (auto it = m_turnOutcomes.cbegin(); it != m_turnOutcomes.cend(); ++it)
        qInfo("%d turns: %s", it.value(), qPrintable(it.key()));
}

QTEST_MAIN(TestCorpus)
#include "test_corpus.moc"
