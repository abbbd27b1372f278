// Every picture of the shared corpus, good and broken, must decode cleanly or be
// refused cleanly: no crash, no hang, no allocation for a size the file cannot hold.

#include "imaging/picture.h"
#include "imaging/turn_file.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

using namespace lumeno::imaging;

namespace {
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
        QString path;
        QString expected;
        QSize size;
        QString note;
    };
    QList<Row> m_rows;
    int m_validRaster = 0;
    int m_validDecoded = 0;
    QMap<QString, int> m_turnOutcomes;
};

void TestCorpus::initTestCase()
{
    startup();
    QFile manifest(QStringLiteral(LUMENO_CORPUS_DIR "/MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        QFAIL("the shared corpus is missing at " LUMENO_CORPUS_DIR " (cmake -DLUMENO_CORPUS_DIR=... names another place)");
    manifest.readLine(); // header
    while (!manifest.atEnd()) {
        const QStringList fields = QString::fromUtf8(manifest.readLine()).chopped(1).split(u'\t');
        if (fields.size() < 6)
            continue;
        m_rows.append({fields[0], fields[2], QSize(fields[3].toInt(), fields[4].toInt()), fields[5]});
    }
    QVERIFY(m_rows.size() > 1000);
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
    const Picture picture = decodeFile(QStringLiteral(LUMENO_CORPUS_DIR "/") + entry.path);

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
    static const QRegularExpression turned(QStringLiteral("orientation [5-8]"), QRegularExpression::CaseInsensitiveOption);
    const QSize upright = turned.match(entry.note).hasMatch() ? entry.size.transposed() : entry.size;
    if (entry.path.endsWith(u".gif") && picture.size() != upright) {
        // Where the first frame lies outside the logical screen, the screen's size
        // is the picture's size.
        QCOMPARE(picture.size(), gifScreenSize(QStringLiteral(LUMENO_CORPUS_DIR "/") + entry.path));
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
    const QString source = QStringLiteral(LUMENO_CORPUS_DIR "/") + m_rows[row].path;
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy"));
    QVERIFY(QFile::copy(source, copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QFile original(source);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    const QSize shown = decodeFile(copy).size();
    const Format format = detectFormat(copy);
    const TurnOutcome outcome = turnPhotoFile(copy, TurnDirection::Right);
    QFile turned(copy);
    QVERIFY(turned.open(QIODevice::ReadOnly));
    m_turnOutcomes[outcome.result == TurnResult::Turned ? QStringLiteral("turned") : outcome.reason]++;
    if (outcome.result != TurnResult::Turned) {
        QVERIFY(!outcome.reason.isEmpty());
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
