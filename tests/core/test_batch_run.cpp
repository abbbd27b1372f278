/*
 * Runs the bulk loop on small text files and checks the order, the counts, the progress indexes
 * and the files left on disk. job() builds a BatchJob from three callbacks: targetOf names the
 * output, prepare makes the bytes and may run ahead on worker threads, and commit writes them in
 * the order of the sources. The tests wrap these callbacks to count, delay or disturb the work,
 * then call runBatch, or BatchRunner where a run has to be cancelled. The helpers that create,
 * name and remove a run's folder are tested here as well.
 */
#include "core/batch_run.h"
#include "core/file_commands.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace lumeno;

namespace {

// A failed QVERIFY leaves this function alone, so the caller goes on. The file is flushed and
// closed when it goes out of scope.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file and an empty one both give an empty array, so tests that care about the
// difference ask QFile::exists.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The bulk-run loop with a toy run: each file's bytes upper-cased into an
// output folder, "bad" files failing.
class TestBatchRun : public QObject {
    Q_OBJECT

private slots:
    void init();
    void runsInOrderAndSkips_data();
    void runsInOrderAndSkips();
    void stopBeforeAFileDropsWhatWasPreparedAhead();
    void gaugeRules_data();
    void gaugeRules();
    void runFolders();
    void memoryBudgetLimitsWhatIsPreparedAtOnce_data();
    void memoryBudgetLimitsWhatIsPreparedAtOnce();
    void folderGoneFailsTheRestWithoutTheWork();
    void cancelStopsWhatIsBeingPrepared();

private:
    BatchJob job(int lookAhead);
    QString in(const QString &name) const { return m_dir->filePath("in/" + name); }
    QString out(const QString &name) const { return m_dir->filePath("out/" + name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<int> m_gauge;
    QStringList m_committed;
    const std::function<void(int)> m_progress = [this](int index) { m_gauge << index; };
};

// Also called in the middle of a test to start afresh: the new folder replaces the old one, which
// is deleted with its files, and both lists are emptied.
void TestBatchRun::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_dir->path()).mkpath("in"));
    QVERIFY(QDir(m_dir->path()).mkpath("out"));
    m_gauge.clear();
    m_committed.clear();
}

BatchJob TestBatchRun::job(int lookAhead)
{
    BatchJob job;
    // An empty target means the file is passed over. baseName stops at the first dot, so a.txt and
    // a.other both lead to a.out, which the tests use for a clash.
    job.targetOf = [this](const QString &source) {
        return source.endsWith(".skip") ? QString() : out(QFileInfo(source).baseName() + ".out");
    };
    // Captures nothing, as it may run on several worker threads at once and must not touch the
    // lists of this class.
    job.prepare = [](const QString &source, const CancelToken &) {
        PreparedItem item;
        const QByteArray bytes = read(source);
        if (bytes == "bad")
            return item; // failed
        if (bytes == "small") {
            item.result = ItemResult::Skipped; // passed over once looked at, as a photo out of limits
            return item;
        }
        item.result = ItemResult::Written;
        item.bytes = bytes.toUpper();
        return item;
    };
    // Failed and passed-over items come here too once prepared, so m_committed lists every file
    // that got this far, not just those written. It is a plain list without a lock and relies on
    // commits coming one at a time.
    job.commit = [this](const QString &source, const QString &target, PreparedItem prepared) {
        m_committed << QFileInfo(source).fileName();
        if (prepared.result != ItemResult::Written)
            return prepared.result;
        write(target, prepared.bytes);
        return ItemResult::Written;
    };
    job.lookAhead = lookAhead;
    return job;
}

void TestBatchRun::runsInOrderAndSkips_data()
{
    QTest::addColumn<int>("lookAhead");
    QTest::newRow("one after another") << 0;
    QTest::newRow("two prepared ahead") << 2;
}

void TestBatchRun::runsInOrderAndSkips()
{
    QFETCH(int, lookAhead);
    write(in("a.txt"), "a");
    write(in("b.txt"), "bad");
    write(in("c.skip"), "c");
    write(in("d.txt"), "d");
    write(in("a.other"), "again a"); // the same output as a.txt: skipped
    write(out("e.out"), "there");
    write(in("e.txt"), "e");
    write(in("f.txt"), "f");
    BatchJob run = job(lookAhead);
    // By index: 0, 4 and 7 are written, 1 fails, 2 is missing, 3 has no target, and 5 and 6 find
    // their output already there. The files that reach commit, 0, 1, 4 and 7, are also the ones
    // the gauge reports.
    run.sources = {in("a.txt"), in("b.txt"),   in("gone.txt"), in("c.skip"),
                   in("d.txt"), in("a.other"), in("e.txt"),    in("f.txt")};
    const BatchResult result = runBatch(run, m_progress);
    QCOMPARE(m_committed, (QStringList{"a.txt", "b.txt", "d.txt", "f.txt"}));
    QCOMPARE(result.written, 3);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.skipped, 4); // missing, passed over, two outputs already there
    QVERIFY(!result.stopped);
    QCOMPARE(read(out("a.out")), QByteArray("A"));
    QCOMPARE(read(out("e.out")), QByteArray("there"));
    QVERIFY(!QFile::exists(out("b.out")));
    QCOMPARE(m_gauge, (QList<int>{0, 1, 4, 7}));
}

void TestBatchRun::stopBeforeAFileDropsWhatWasPreparedAhead()
{
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        write(in(name), name);
    BatchJob run = job(2);
    run.sources = {in("a.txt"), in("b.txt"), in("c.txt"), in("d.txt")};
    std::atomic<int> prepared = 0;
    // A copy of the original callback, since run.prepare is replaced next; calling run.prepare
    // from the wrapper would make it call itself.
    const auto prepare = run.prepare;
    run.prepare = [&prepared, prepare](const QString &source, const CancelToken &cancelled) {
        ++prepared;
        return prepare(source, cancelled);
    };
    // The wait makes sure the third file is in hand when the run stops, whatever the threads'
    // timing. The 5 second limit keeps a run that prepares nothing ahead from hanging here; the
    // check on the count then fails instead.
    run.stopRequested = [&] { // held after the second file, once the third is being prepared
        if (m_committed.size() != 2)
            return false;
        for (QDeadlineTimer deadline(5000); prepared < 3 && !deadline.hasExpired();)
            QThread::msleep(1);
        return true;
    };
    const BatchResult result = runBatch(run, m_progress);
    QVERIFY(result.stopped);
    QCOMPARE(result.written, 2);
    QVERIFY(prepared >= 3);                // the third was prepared ahead...
    QVERIFY(!QFile::exists(out("c.out"))); // ...and never written
    QVERIFY(!QFile::exists(out("d.out")));

    // Held from the start: nothing at all.
    init();
    write(in("a.txt"), "a");
    BatchJob none = job(2);
    none.sources = {in("a.txt")};
    none.stopRequested = [] { return true; };
    const BatchResult nothing = runBatch(none, m_progress);
    QVERIFY(nothing.stopped);
    QCOMPARE(nothing.written, 0);
    QCOMPARE(m_gauge, QList<int>());
}

void TestBatchRun::gaugeRules_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<QList<int>>("gauge");
    // Files: 0 written, 1 missing, 2 passed over, 3 output there, 4 failed,
    // 5 passed over once prepared.
    QTest::newRow("every existing file") << int(GaugeRule::EveryExistingFile) << QList<int>{0, 2, 3, 4, 5};
    QTest::newRow("every output tried") << int(GaugeRule::EveryTriedOutput) << QList<int>{0, 3, 4, 5};
    QTest::newRow("every attempt") << int(GaugeRule::EveryAttempt) << QList<int>{0, 4};
    QTest::newRow("every file prepared") << int(GaugeRule::EveryPrepared) << QList<int>{0, 4, 5};
    QTest::newRow("never") << int(GaugeRule::Never) << QList<int>{};
}

void TestBatchRun::gaugeRules()
{
    QFETCH(int, rule);
    QFETCH(QList<int>, gauge);
    write(in("a.txt"), "a");
    write(in("c.skip"), "c");
    write(in("d.txt"), "d");
    write(out("d.out"), "there");
    write(in("e.txt"), "bad");
    write(in("f.txt"), "small");
    BatchJob run = job(0);
    // The table carries the rule as an int; it becomes the enum again here.
    run.gauge = GaugeRule(rule);
    run.sources = {in("a.txt"), in("gone.txt"), in("c.skip"), in("d.txt"), in("e.txt"), in("f.txt")};
    runBatch(run, m_progress);
    QCOMPARE(m_gauge, gauge);
}

void TestBatchRun::runFolders()
{
    // A new folder, named as typed; an existing one, or a file, is refused.
    const QString folder = m_dir->filePath("Сжатое фото1");
    // Every refusal has its own value, so a caller can tell the user what is in the way. A missing
    // parent is not created but reported as Failed.
    QCOMPARE(createRunFolder(folder), NewFolder::Created);
    QCOMPARE(createRunFolder(folder), NewFolder::FolderExists);
    write(m_dir->filePath("plain"), "x");
    QCOMPARE(createRunFolder(m_dir->filePath("plain")), NewFolder::FileExists);
    QCOMPARE(createRunFolder(m_dir->filePath("no/such/parent")), NewFolder::Failed);
    // Removed again only while empty.
    write(folder + "/kept.jpg", "x");
    removeRunFolderIfEmpty(folder);
    QVERIFY(QDir(folder).exists());
    QFile::remove(folder + "/kept.jpg");
    removeRunFolderIfEmpty(folder);
    QVERIFY(!QDir(folder).exists());
    // The chosen name's extension is dropped for the compression tool's folder.
    QCOMPARE(withoutExtension("/p/Out.1"), QStringLiteral("/p/Out"));
    // A dot in a folder's name is not an extension: cutting at the last dot of the whole path
    // would leave "/p".
    QCOMPARE(withoutExtension("/p.d/Out"), QStringLiteral("/p.d/Out"));
}

void TestBatchRun::memoryBudgetLimitsWhatIsPreparedAtOnce_data()
{
    // Four workers; each file's preparing takes 600 (bytes, say).
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<int>("most"); // files prepared at once, at the most
    // Two files would take 1200, over the 1000 allowed. With a budget of 100 not even one fits,
    // yet one is let through, or the run could not advance. 1800 holds exactly three, which leaves
    // the fourth worker idle.
    QTest::newRow("room for one") << qint64(1000) << 1;
    QTest::newRow("room for one only, whatever it takes") << qint64(100) << 1;
    QTest::newRow("room for three") << qint64(1800) << 3;
}

void TestBatchRun::memoryBudgetLimitsWhatIsPreparedAtOnce()
{
    QFETCH(qint64, budget);
    QFETCH(int, most);
    QStringList sources;
    for (int i = 0; i < 8; ++i) {
        write(in(QStringLiteral("m%1.txt").arg(i)), "m");
        sources << in(QStringLiteral("m%1.txt").arg(i));
    }
    BatchJob run = job(4);
    run.sources = sources;
    run.memoryOf = [](const QString &) { return qint64(600); };
    run.memoryBudget = budget;
    std::atomic<int> atOnce = 0, highest = 0;
    const auto prepare = run.prepare;
    // The sleep lies between the two counter changes, so that files prepared side by side overlap
    // long enough to be counted.
    run.prepare = [&, prepare](const QString &source, const CancelToken &cancelled) {
        const int now = ++atOnce;
        highest = std::max(highest.load(), now);
        QThread::msleep(20);
        --atOnce;
        return prepare(source, cancelled);
    };
    // All eight files are written whatever the budget: it delays work and drops none. The progress
    // callback may be left out.
    QCOMPARE(runBatch(run).written, 8);
    QVERIFY2(highest <= most, qPrintable(QString::number(highest)));
    if (most > 1)
        QVERIFY(highest > 1); // the workers are used within the budget
}

void TestBatchRun::cancelStopsWhatIsBeingPrepared()
{
    // A preparing of a thousand steps, cancelled once it has begun: it stops
    // at its next step, and the cancel returns without waiting even for that
    // (the worker is held until the cancel has returned).
    write(in("a.txt"), "a");
    BatchJob run = job(1);
    run.sources = {in("a.txt")};
    // These are shared pointers, captured by value, because the worker may still use them after
    // the runner is gone.
    auto steps = std::make_shared<std::atomic<int>>(0);
    auto mayReturn = std::make_shared<QSemaphore>();
    auto heldTooLong = std::make_shared<std::atomic<bool>>(false);
    // Left alone, the loop would take 1000 x 5 ms = 5 seconds. After it the worker waits for a
    // permit that the test gives out once cancel() has returned; a cancel that waited for the
    // worker would use up the 10 seconds and set heldTooLong.
    run.prepare = [steps, mayReturn, heldTooLong](const QString &, const CancelToken &cancelled) {
        for (int i = 0; i < 1000 && !cancelled.isCancelled(); ++i) {
            ++*steps;
            QThread::msleep(5);
        }
        *heldTooLong = !mayReturn->tryAcquire(1, 10000);
        return PreparedItem();
    };
    auto runner = std::make_unique<BatchRunner>(run);
    QSignalSpy finished(runner.get(), &BatchRunner::finished);
    runner->start();
    // Cancelling is worth testing only with the work under way, so the first step is awaited.
    QTRY_VERIFY(*steps > 0);
    runner->cancel();
    mayReturn->release();
    auto idle = std::make_shared<std::atomic<bool>>(false);
    // Registered before the runner is destroyed, and still called afterwards, once the worker has
    // finished.
    runner->whenWorkersIdle([idle] { *idle = true; });
    runner.reset(); // the worker outlives the runner
    QTRY_VERIFY(*idle);
    QVERIFY(!*heldTooLong); // the cancel did not wait for the worker
    QVERIFY2(*steps < 1000, qPrintable(QString::number(steps->load())));
    QVERIFY(m_committed.isEmpty());
    // A cancelled run ends silently: nothing is committed and finished is not emitted.
    QCOMPARE(finished.size(), 0);
}

void TestBatchRun::folderGoneFailsTheRestWithoutTheWork()
{
    QStringList sources;
    for (int i = 0; i < 6; ++i) {
        write(in(QStringLiteral("f%1.txt").arg(i)), "f");
        sources << in(QStringLiteral("f%1.txt").arg(i));
    }
    BatchJob run = job(2);
    run.sources = sources;
    // Names the output folder to the run, which lets it notice that the folder has gone.
    run.folder = m_dir->filePath("out");
    std::atomic<int> prepared = 0;
    const auto prepare = run.prepare;
    run.prepare = [&, prepare](const QString &source, const CancelToken &cancelled) {
        ++prepared;
        return prepare(source, cancelled);
    };
    const auto commit = run.commit;
    run.commit = [&, commit](const QString &source, const QString &target, PreparedItem item) {
        const ItemResult done = commit(source, target, std::move(item));
        // Deleted right after the second commit. Those two still count as written, while the other
        // four fail without reaching commit.
        if (m_committed.size() == 2)
            QDir(m_dir->filePath("out")).removeRecursively(); // the user deletes the folder
        return done;
    };
    const BatchResult result = runBatch(run, m_progress);
    QCOMPARE(result.written, 2);
    QCOMPARE(result.failed, 4);
    QCOMPARE(m_committed.size(), 2);
    // Two committed and at most two more prepared ahead, as lookAhead is 2. The last files are
    // failed without being prepared, yet the gauge still reports all six.
    QVERIFY2(prepared <= 4, qPrintable(QString::number(prepared))); // what was in hand, no more
    QCOMPARE(m_gauge, (QList<int>{0, 1, 2, 3, 4, 5}));
}

// No widgets are used, so a QCoreApplication is enough; it still provides the event loop that the
// cancel test waits in.
QTEST_GUILESS_MAIN(TestBatchRun)
#include "test_batch_run.moc"
