// The media player's playback without any widget (the test has no QApplication, so it could not
// make one, nor a dialog): driven through a fake engine, with the notify signals counted.

#include "player/core/playback.h"

#include "fakeengine.h"
#include "loopbackhttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

using player::Failure;
using player::Playback;
using State = player::Playback::State;

namespace {

struct Rig
{
    explicit Rig(const player::PlayerTimings &t = quickTimings())
    {
        auto e = std::make_unique<FakeEngine>();
        engine = e.get();
        playback = std::make_unique<Playback>(std::move(e), t);
    }
    FakeEngine *engine = nullptr;
    std::unique_ptr<Playback> playback;
};

// What a view shows of the playback's state: "Connecting", "Buffering 40", "Failed: Refused",
// "Failed: ServerError 503".
QString shown(const Playback &p)
{
    const auto name = [](auto value) {
        return QString::fromLatin1(QMetaEnum::fromType<decltype(value)>().valueToKey(int(value)));
    };
    switch (p.state()) {
    case State::Buffering:
        return QStringLiteral("Buffering %1").arg(p.bufferPercent());
    case State::Failed:
        return QStringLiteral("Failed: ") + name(p.failure())
            + (p.failureHttpStatus() ? QStringLiteral(" %1").arg(p.failureHttpStatus())
                                     : QString());
    default:
        return name(p.state());
    }
}

// Every notify signal of a playback, counted; and what a view following the state and the
// buffer's fill shows, each change once.
struct Spies
{
    explicit Spies(Playback *p)
        : states(p, &Playback::stateChanged)
        , titles(p, &Playback::nowPlayingChanged)
        , names(p, &Playback::stationNameChanged)
        , volumes(p, &Playback::volumeChanged)
        , mutes(p, &Playback::muteChanged)
    {
        follow(p);
    }
    QList<State> stateList() const
    {
        QList<State> out;
        for (const auto &args : states) {
            out << args.first().value<State>();
        }
        return out;
    }
    QStringList textList() const { return texts; }
    void follow(Playback *p)
    {
        const auto show = [this, p] {
            if (texts.isEmpty() || texts.last() != shown(*p)) {
                texts << shown(*p);
            }
        };
        QObject::connect(p, &Playback::stateChanged, &context, show);
        QObject::connect(p, &Playback::bufferPercentChanged, &context, show);
    }
    QObject context;
    QStringList texts;
    QSignalSpy states;
    QSignalSpy titles;
    QSignalSpy names;
    QSignalSpy volumes;
    QSignalSpy mutes;
};

const QString mmsA = QStringLiteral("mms://127.0.0.1/a");
const QString mmsB = QStringLiteral("mms://127.0.0.1/b");

} // namespace

class TestPlayback : public QObject
{
    Q_OBJECT
private slots:
    // A put and what follows notify each real change once: no repeat when a report changes
    // nothing, nothing for a value that stays.
    void eachChangeIsNotifiedOnce()
    {
        Rig rig;
        Spies spies(rig.playback.get());
        rig.playback->setUrl(mmsA);
        QCOMPARE(spies.stateList(), QList<State> { State::Connecting });
        QCOMPARE(spies.textList(), QStringList { QStringLiteral("Connecting") });
        QCOMPARE(spies.names.size(), 1);
        QCOMPARE(spies.titles.size(), 0); // there was no title, there is none
        QVERIFY(waitForOpens(rig.engine, 1));

        emit rig.engine->buffering(40);
        emit rig.engine->buffering(40);
        emit rig.engine->buffering(55);
        emit rig.engine->playing();
        emit rig.engine->playing();
        QCOMPARE(spies.stateList(),
            (QList<State> { State::Connecting, State::Buffering, State::Playing }));
        QCOMPARE(spies.textList(),
            (QStringList { QStringLiteral("Connecting"), QStringLiteral("Buffering 40"),
                QStringLiteral("Buffering 55"), QStringLiteral("Playing") }));

        // The same address again reopens it: a state change, but the same station.
        rig.playback->setUrl(mmsA);
        QCOMPARE(spies.states.size(), 4);
        QCOMPARE(spies.names.size(), 1);
        QCOMPARE(spies.volumes.size() + spies.mutes.size(), 0);
    }

    void volumeAndMuteNotifyOnlyChanges()
    {
        Rig rig;
        Spies spies(rig.playback.get());
        rig.playback->setVolume(50); // the settings' value already
        rig.playback->setVolume(130);
        rig.playback->setVolume(100);
        QCOMPARE(spies.volumes.size(), 1);
        QCOMPARE(spies.volumes.first().first().toInt(), 100);
        QCOMPARE(rig.engine->volume, 100);
        rig.playback->setMuted(true);
        rig.playback->setMuted(true);
        QCOMPARE(spies.mutes.size(), 1);
        QVERIFY(rig.engine->muted);
    }

    // Both ways to an MMS stream fail: the player fails once, with the stream's own reason
    // (not the resolver's "nothing to play").
    void aFailureIsNotifiedOnceWithTheStreamsReason()
    {
        Rig rig;
        Spies spies(rig.playback.get());
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->failed(Failure::UnknownFormat);
        QVERIFY(waitForOpens(rig.engine, 2));
        QCOMPARE(spies.stateList(), QList<State> { State::Connecting }); // still connecting
        emit rig.engine->failed(Failure::Unsupported);
        QTRY_COMPARE(rig.playback->state(), State::Failed);
        QCOMPARE(spies.stateList(), (QList<State> { State::Connecting, State::Failed }));
        QCOMPARE(spies.textList(),
            (QStringList { QStringLiteral("Connecting"), QStringLiteral("Failed: Unsupported") }));
    }

    void aServerErrorSaysItsStatus()
    {
        LoopbackHttp server;
        server.route("/busy", LoopbackHttp::http("audio/mpeg", "full", 503));
        Rig rig;
        rig.playback->setUrl(server.url("/busy").toString());
        QTRY_COMPARE_WITH_TIMEOUT(rig.playback->state(), State::Failed, 5000);
        QCOMPARE(shown(*rig.playback), QStringLiteral("Failed: ServerError 503"));
        QVERIFY(rig.engine->opens().isEmpty());
    }

    // A drop, a failed attempt and the way back: each step is one notification, however many
    // candidates an attempt tries.
    void aReconnectCycleNotifiesEachStepOnce()
    {
        Rig rig;
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->playing();
        Spies spies(rig.playback.get());
        emit rig.engine->ended(); // the live stream dropped
        QCOMPARE(rig.playback->state(), State::Reconnecting);
        QVERIFY(waitForOpens(rig.engine, 2));
        emit rig.engine->failed(Failure::ConnectionClosed);
        QVERIFY(waitForOpens(rig.engine, 3));
        emit rig.engine->failed(Failure::ConnectionClosed);
        QVERIFY(waitForOpens(rig.engine, 4)); // the second attempt, after a wait
        emit rig.engine->playing();
        QCOMPARE(spies.stateList(), (QList<State> { State::Reconnecting, State::Playing }));
        QCOMPARE(spies.textList(),
            (QStringList { QStringLiteral("Reconnecting"), QStringLiteral("Playing") }));
    }

    void aPutReplacesWhatPlayed()
    {
        Rig rig;
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->playing();
        QCOMPARE(rig.playback->state(), State::Playing);
        QCOMPARE(shown(*rig.playback), QStringLiteral("Playing"));

        rig.engine->log.clear();
        rig.playback->setUrl(mmsB);
        // The old stream is silenced during the put, before anything new is opened.
        QCOMPARE(rig.engine->log, QStringList { QStringLiteral("stop") });
        QCOMPARE(rig.playback->state(), State::Connecting);
        QVERIFY(waitForOpens(rig.engine, 1));
        QCOMPARE(rig.engine->opens(), QStringList { QStringLiteral("mmsh://127.0.0.1/b") });
        // A failure now concerns b: its next candidate is tried, never a again.
        emit rig.engine->failed(Failure::Refused);
        QVERIFY(waitForOpens(rig.engine, 2));
        QCOMPARE(rig.engine->opens().last(), QStringLiteral("mmst://127.0.0.1/b"));
    }

    void theSameUrlAgainReopens()
    {
        Rig rig;
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->playing();
        rig.engine->log.clear();
        rig.playback->setProperty("url", mmsA);
        QCOMPARE(rig.playback->state(), State::Connecting);
        QVERIFY(waitForOpens(rig.engine, 1));
        QCOMPARE(rig.engine->log,
            (QStringList { QStringLiteral("stop"), QStringLiteral("open mmsh://127.0.0.1/a") }));
        emit rig.engine->playing();
        QCOMPARE(rig.playback->state(), State::Playing);
    }

    void statusFollowsTheStream()
    {
        Rig rig;
        Spies spies(rig.playback.get());
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->buffering(40);
        QCOMPARE(rig.playback->state(), State::Buffering);
        QCOMPARE(shown(*rig.playback), QStringLiteral("Buffering 40"));
        emit rig.engine->playing();
        emit rig.engine->buffering(10); // the buffer ran dry while playing
        QCOMPARE(shown(*rig.playback), QStringLiteral("Buffering 10"));
        emit rig.engine->playing();
        rig.playback->stop();
        QCOMPARE(shown(*rig.playback), QStringLiteral("Stopped"));
        QCOMPARE(rig.engine->log.last(), QStringLiteral("stop"));
        QCOMPARE(spies.textList(),
            (QStringList { QStringLiteral("Connecting"), QStringLiteral("Buffering 40"),
                QStringLiteral("Playing"), QStringLiteral("Buffering 10"),
                QStringLiteral("Playing"), QStringLiteral("Stopped") }));
        rig.playback->setUrl(QString());
        QCOMPARE(rig.playback->state(), State::Idle);
        QCOMPARE(shown(*rig.playback), QStringLiteral("Idle"));
    }

    void everyCandidateFailingEndsQuietlyWithAReason()
    {
        Rig rig;
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->failed(Failure::UnknownFormat); // over HTTP
        QVERIFY(waitForOpens(rig.engine, 2)); // then over TCP
        // The second gives no audio at all: it makes way when its time is up.
        QTRY_COMPARE_WITH_TIMEOUT(rig.playback->state(), State::Failed, 3000);
        QCOMPARE(shown(*rig.playback), QStringLiteral("Failed: NoAudio"));
        QCOMPARE(rig.engine->log.last(), QStringLiteral("stop"));
        // It stays quiet: no retries after a failure to open.
        const int opens = rig.engine->opens().size();
        QTest::qWait(500);
        QCOMPARE(rig.engine->opens().size(), opens);
    }

    // A stream whose buffer creeps forward but never sounds (as one whose metadata framing leaves
    // almost no audio) gives up after a while instead of buffering for ever.
    void aStreamThatOnlyEverBuffersMakesWay()
    {
        player::PlayerTimings t = quickTimings();
        t.firstAudioCapMs = 1000;
        Rig rig(t);
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        QTimer trickle;
        int percent = 0;
        connect(&trickle, &QTimer::timeout, rig.engine,
            [&] { emit rig.engine->buffering(++percent % 100); });
        trickle.start(50);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->opens().size() >= 2, 5000); // then over TCP
        QTRY_COMPARE_WITH_TIMEOUT(rig.playback->state(), State::Failed, 5000);
        QCOMPARE(shown(*rig.playback), QStringLiteral("Failed: NoAudio"));
    }

    void unreachableHostSaysWhy()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        Rig rig;
        rig.playback->setUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        QTRY_COMPARE_WITH_TIMEOUT(rig.playback->state(), State::Failed, 5000);
        QCOMPARE(shown(*rig.playback), QStringLiteral("Failed: Refused"));
        QVERIFY(rig.engine->opens().isEmpty());
    }

    void reconnectWaitsGrowToTheCap()
    {
        const player::PlayerTimings t;
        QList<int> waits;
        for (int i = 0; i < 7; ++i) {
            waits << player::reconnectDelayMs(i, t);
        }
        QCOMPARE(waits, (QList<int> { 1000, 2000, 4000, 8000, 10000, 10000, 10000 }));
        QCOMPARE(player::reconnectDelayMs(1000, t), 10000);
    }

    // Every attempt after a drop waits longer, up to the cap, never giving up; playing steadily
    // for as long as the longest wait starts the next drop afresh. A timer fires no more than 5 %
    // early (coarse timers), so each wait is at least that much of its due; the first wait after
    // a fresh start is far shorter than the cap it would be without.
    void aDroppedStreamIsReconnectedForAsLongAsNeeded()
    {
        player::PlayerTimings t = quickTimings();
        t.reconnectFirstMs = 50;
        t.reconnectCapMs = 1200;
        Rig rig(t);
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->playing();
        emit rig.engine->titleChanged("Song");
        QElapsedTimer wait;
        wait.start();
        emit rig.engine->ended(); // the live stream dropped
        QCOMPARE(rig.playback->state(), State::Reconnecting);
        QCOMPARE(shown(*rig.playback), QStringLiteral("Reconnecting"));

        // Every attempt fails (both MMS dialects).
        int opened = rig.engine->opens().size();
        for (const int due : { 50, 100, 200, 400 }) {
            QVERIFY(waitForOpens(rig.engine, opened + 1));
            QVERIFY2(wait.elapsed() >= due * 95 / 100, qPrintable(QString::number(wait.elapsed())));
            emit rig.engine->failed(Failure::Refused);
            QVERIFY(waitForOpens(rig.engine, opened + 2));
            wait.start();
            emit rig.engine->failed(Failure::Refused);
            opened += 2;
            QCOMPARE(rig.playback->state(), State::Reconnecting);
        }

        // The stream is back but drops again at once: the waits go on growing from where they were.
        QVERIFY(waitForOpens(rig.engine, opened + 1));
        emit rig.engine->playing();
        QCOMPARE(rig.playback->state(), State::Playing);
        wait.start();
        emit rig.engine->failed(Failure::ConnectionClosed);
        QVERIFY(waitForOpens(rig.engine, opened + 2));
        QVERIFY2(wait.elapsed() >= 760, qPrintable(QString::number(wait.elapsed())));

        // Back and playing steadily (as long as the longest wait): the next drop starts afresh.
        emit rig.engine->playing();
        QTest::qWait(t.reconnectCapMs + 100);
        wait.start();
        emit rig.engine->failed(Failure::ConnectionClosed);
        QVERIFY(waitForOpens(rig.engine, opened + 3));
        QVERIFY2(wait.elapsed() < t.reconnectCapMs, qPrintable(QString::number(wait.elapsed())));

        // Anything else asked for ends the reconnecting.
        rig.playback->stop();
        QCOMPARE(rig.playback->state(), State::Stopped);
        const int opens = rig.engine->opens().size();
        QTest::qWait(300);
        QCOMPARE(rig.engine->opens().size(), opens);
    }

    // Reconnection attempts that fail alike say why, and go on while another try may mend it;
    // a refusal met twice ends them.
    void reconnectionFailingAlikeSaysWhy()
    {
        Rig rig;
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->playing();
        emit rig.engine->ended();
        int opens = 1;
        const auto failAttempt = [&](Failure failure) { // both MMS dialects
            for (int dialect = 0; dialect < 2; ++dialect) {
                if (!waitForOpens(rig.engine, ++opens)) {
                    return false;
                }
                emit rig.engine->failed(failure);
            }
            return true;
        };
        QVERIFY(failAttempt(Failure::NoAnswer));
        QVERIFY(!rig.playback->failureKnown());
        QVERIFY(failAttempt(Failure::NoAnswer));
        QTRY_VERIFY_WITH_TIMEOUT(rig.playback->failureKnown(), 5000);
        QCOMPARE(rig.playback->state(), State::Reconnecting);
        QCOMPARE(rig.playback->failure(), Failure::NoAnswer);
        QVERIFY(failAttempt(Failure::Certificate));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.playback->failureKnown(), 5000);
        QCOMPARE(rig.playback->state(), State::Reconnecting);
        QVERIFY(failAttempt(Failure::Certificate));
        QTRY_COMPARE_WITH_TIMEOUT(
            shown(*rig.playback), QStringLiteral("Failed: Certificate"), 5000);
    }

    // A stream that played and then only buffers brings less than it plays: it is reconnected.
    void aStalledStreamIsReconnected()
    {
        player::PlayerTimings t = quickTimings();
        t.stallMs = 300;
        Rig rig(t);
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->playing();
        emit rig.engine->buffering(0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.playback->state(), State::Reconnecting, 10000);
        QVERIFY(waitForOpens(rig.engine, 2));
    }

    // A short pause on a live stream resumes where it was; a long one lets the connection go,
    // and resuming plays the station as it is now; so does one the server ended meanwhile.
    void aPausedLiveStreamResumesInPlaceOrAsItIsNow()
    {
        Rig rig;
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->playing();
        rig.engine->log.clear();
        rig.playback->pause();
        QCOMPARE(shown(*rig.playback), QStringLiteral("Paused"));
        rig.playback->togglePlayPause();
        QCOMPARE(shown(*rig.playback), QStringLiteral("Playing"));
        QCOMPARE(
            rig.engine->log, (QStringList { QStringLiteral("pause"), QStringLiteral("resume") }));

        rig.engine->log.clear();
        rig.playback->pause();
        QTRY_COMPARE(
            rig.engine->log, (QStringList { QStringLiteral("pause"), QStringLiteral("stop") }));
        QCOMPARE(rig.playback->state(), State::Paused);
        rig.playback->togglePlayPause();
        QCOMPARE(rig.playback->state(), State::Reconnecting);
        QVERIFY(waitForOpens(rig.engine, 1));
        QCOMPARE(rig.engine->opens().first(), QStringLiteral("mmsh://127.0.0.1/a"));
        emit rig.engine->playing();
        QCOMPARE(shown(*rig.playback), QStringLiteral("Playing"));

        rig.playback->pause();
        emit rig.engine->failed(Failure::ConnectionClosed); // e.g. the server gave up
        QCOMPARE(rig.playback->state(), State::Paused);
        rig.engine->log.clear();
        rig.playback->play();
        QVERIFY(waitForOpens(rig.engine, 1));
    }

    void aRecordingPausesInPlaceAndEnds()
    {
        Rig rig;
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->durationChanged(60);
        emit rig.engine->playing();
        rig.engine->log.clear();
        rig.playback->pause();
        rig.playback->play();
        QCOMPARE(
            rig.engine->log, (QStringList { QStringLiteral("pause"), QStringLiteral("resume") }));
        QCOMPARE(rig.playback->state(), State::Playing);
        emit rig.engine->positionChanged(59.5);
        emit rig.engine->ended();
        QCOMPARE(rig.playback->state(), State::Stopped); // played once, as the settings say
    }

    void titlesAreRepaired()
    {
        Rig rig;
        QSignalSpy titles(rig.playback.get(), &Playback::nowPlayingChanged);
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        const QString bangla = QStringLiteral("রবীন্দ্রসংগীত");
        emit rig.engine->titleChanged(QString::fromLatin1(bangla.toUtf8()).toUtf8());
        QCOMPARE(rig.playback->nowPlaying(), bangla);
        emit rig.engine->titleChanged("&#2438;&#x9AE;");
        QCOMPARE(rig.playback->property("nowPlaying").toString(), QStringLiteral("আম"));
        emit rig.engine->stationNameChanged("Radio Foo");
        QCOMPARE(rig.playback->stationName(), QStringLiteral("Radio Foo"));
        QCOMPARE(titles.size(), 2);
        rig.playback->setUrl(mmsB);
        QCOMPARE(rig.playback->nowPlaying(), QString());
        QCOMPARE(rig.playback->stationName(), mmsB);
    }

    // What a station sends cannot turn the text around it, and no password is ever shown.
    void shownTextHasNoDirectionControlsNorPassword()
    {
        Rig rig;
        rig.playback->setUrl(QStringLiteral("mms://listener:secret@127.0.0.1/a"));
        QVERIFY(!rig.playback->stationName().contains(QLatin1String("secret")));
        QVERIFY(rig.playback->stationName().contains(QLatin1String("listener@127.0.0.1")));
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->titleChanged("\xe2\x80\xae"
                                      "evil\xe2\x80\xac \xe2\x81\xa7"
                                      "x\xe2\x81\xa9");
        QCOMPARE(rig.playback->nowPlaying(), QStringLiteral("evil x"));
        // The joiners Bangla needs stay: ক্‍ষ (with ZWJ), ক্‌ষ (with ZWNJ).
        const QString joined = QStringLiteral("\u0995\u09cd\u200d\u09b7 \u0995\u09cd\u200c\u09b7");
        emit rig.engine->stationNameChanged(joined.toUtf8() + "\xe2\x80\xad");
        QCOMPARE(rig.playback->stationName(), joined);
    }

    // However long the waits have grown, a change of the network tries at once; so does a pick
    // that failed for want of a network. One the station itself turned away, or one stopped,
    // waits for nothing.
    void aNetworkChangeTriesAgainAtOnce()
    {
        player::PlayerTimings t = quickTimings();
        t.reconnectFirstMs = 600000;
        t.reconnectCapMs = 600000;
        Rig rig(t);
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->playing();
        emit rig.engine->ended();
        QCOMPARE(rig.playback->state(), State::Reconnecting);
        rig.playback->networkChanged();
        QVERIFY(waitForOpens(rig.engine, 2));
        emit rig.engine->playing();
        QCOMPARE(rig.playback->state(), State::Playing);

        rig.playback->setUrl(mmsB);
        QVERIFY(waitForOpens(rig.engine, 3));
        emit rig.engine->failed(Failure::Unreachable);
        QVERIFY(waitForOpens(rig.engine, 4));
        emit rig.engine->failed(Failure::Unreachable);
        QTRY_COMPARE(rig.playback->state(), State::Failed);
        rig.playback->networkChanged();
        QCOMPARE(rig.playback->state(), State::Connecting);
        QVERIFY(waitForOpens(rig.engine, 5));
        emit rig.engine->failed(Failure::UnknownFormat);
        QVERIFY(waitForOpens(rig.engine, 6));
        emit rig.engine->failed(Failure::UnknownFormat);
        QTRY_COMPARE(shown(*rig.playback), QStringLiteral("Failed: UnknownFormat"));
        rig.playback->networkChanged();
        QTest::qWait(100);
        QCOMPARE(rig.engine->opens().size(), 6);

        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 7));
        emit rig.engine->playing();
        emit rig.engine->ended();
        rig.playback->stop();
        rig.playback->networkChanged();
        QTest::qWait(100);
        QCOMPARE(rig.engine->opens().size(), 7);
    }

    // Waking from sleep, a live stream that was playing is reconnected at once: its connection
    // most likely died meanwhile, and what it still holds is old.
    void wakingFromSleepReconnects()
    {
        Rig rig;
        qint64 slept = 5000;
        rig.playback->setSleepClock([&slept] { return slept; });
        rig.playback->setUrl(mmsA);
        QVERIFY(waitForOpens(rig.engine, 1));
        emit rig.engine->playing();
        emit rig.engine->positionChanged(1);
        QCOMPARE(rig.engine->opens().size(), 1);
        slept += 3600 * 1000;
        emit rig.engine->positionChanged(2);
        QCOMPARE(rig.playback->state(), State::Reconnecting);
        QVERIFY(waitForOpens(rig.engine, 2));
    }
};

QTEST_GUILESS_MAIN(TestPlayback)
#include "tst_playback.moc"
