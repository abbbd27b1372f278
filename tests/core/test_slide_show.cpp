#include "core/slide_show.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumeno;

// The show without a window: what each command makes it do, told through its
// two signals and its timer.
class TestSlideShow : public QObject {
    Q_OBJECT

private:
    struct Seen {
        QList<bool> steps;                // the steps asked for: backward or not
        QList<SlideShow::Scheme> schemes; // what the panels were told
    };

    static Seen watch(SlideShow &show, const std::function<void()> &commands)
    {
        Seen seen;
        QObject::connect(&show, &SlideShow::stepDue, &show, [&](bool backward) { seen.steps << backward; });
        QObject::connect(&show, &SlideShow::schemeChanged, &show,
                         [&](SlideShow::Scheme scheme) { seen.schemes << scheme; });
        commands();
        show.disconnect();
        return seen;
    }

private slots:
    void manualStepsOnce()
    {
        ViewerState state;
        SlideShow show(state, nullptr);
        QVERIFY(show.manual());
        const Seen seen = watch(show, [&] {
            show.forward();
            show.backward();
            show.stop(); // nothing to stop
        });
        QCOMPARE(seen.steps, (QList<bool>{false, true}));
        QVERIFY(seen.schemes.isEmpty());
        QVERIFY(!show.running());
    }

    void timedRunsAndStops()
    {
        using S = SlideShow::Scheme;
        ViewerState state;
        SlideShow show(state, nullptr);
        auto *timer = show.findChild<QTimer *>(QStringLiteral("Timer1"));
        QVERIFY(timer);
        const Seen seen = watch(show, [&] {
            show.setTimed(5000);
            show.backward();
            QVERIFY(show.running());
            QCOMPARE(timer->interval(), 5000);
            show.tick();
            show.forward(); // turns the running show round, no step of its own
            show.tick();
            show.stop();
        });
        QCOMPARE(seen.steps, (QList<bool>{true, false}));
        QCOMPARE(seen.schemes, (QList<S>{S::Backward, S::Forward, S::Stopped}));
        QVERIFY(!show.running());
        QVERIFY(!state.SlideBackward);
    }

    void aRunningShowKeepsItsRhythm()
    {
        // Pressed again or turned round, a running show keeps counting; a new
        // interval counts from its choice; a stopped show waits when one is chosen.
        ViewerState state;
        SlideShow show(state, nullptr);
        auto *timer = show.findChild<QTimer *>(QStringLiteral("Timer1"));
        timer->setTimerType(Qt::PreciseTimer); // its time left read exactly, not within 5%
        show.setTimed(5000);
        QVERIFY(!show.running());
        show.forward();
        QTest::qSleep(100);
        const int left = timer->remainingTime();
        QVERIFY(left < 4950);
        show.forward();
        QVERIFY(timer->remainingTime() <= left);
        show.backward();
        QVERIFY(timer->remainingTime() <= left);
        show.setTimed(3000);
        QCOMPARE(timer->interval(), 3000);
        QVERIFY(show.running());
        QVERIFY(timer->remainingTime() > 2900);
        show.stop();
        show.setTimed(5000);
        QVERIFY(!show.running());
    }

    void openingStopsAndRestartsATimedShow()
    {
        using S = SlideShow::Scheme;
        ViewerState state;
        SlideShow show(state, nullptr);
        show.setTimed(3000);
        show.backward();
        const Seen seen = watch(show, [&] {
            show.beforeOpen();
            QVERIFY(!show.running());
            show.afterOpen(true);
        });
        QCOMPARE(seen.schemes, (QList<S>{S::Stopped, S::Forward}));
        QVERIFY(show.running());
        QVERIFY(!state.SlideBackward); // a new list runs forward

        show.beforeOpen();
        show.afterOpen(false); // one photo: nothing to show in turn
        QVERIFY(!show.running());
        show.setManual();
        show.afterOpen(true); // manual: stands
        QVERIFY(!show.running());
    }
};

QTEST_GUILESS_MAIN(TestSlideShow)
#include "test_slide_show.moc"
