#pragma once

// A private PulseAudio server for one test program: a null sink that plays
// into nothing, and a recorder on its monitor that keeps all that was
// played, so a test can listen to what came out. The server lives in a
// folder of its own and this process is pointed at it; only the two
// processes started here are stopped, by their process ids. Under Wine,
// CTest starts and stops them instead (sound_server.sh), and this only
// reads the recording.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace taltrove::testing {

class SoundServer
{
public:
    static constexpr int Rate = 44100; // of the recording: mono, 16-bit

    SoundServer() = default;
    ~SoundServer() { stop(); }
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // Starts the server and the recorder, and points this process's sound
    // output at the server. Empty, or why it could not.
    QString start()
    {
#ifdef Q_OS_WIN
        // Under Wine the server is CTest's fixture (sound_server.sh), and
        // Wine's sound driver is pointed at it by the environment.
        const QString dir = qEnvironmentVariable("TALTROVE_TEST_SOUND_SERVER");
        if (dir.isEmpty())
            return QStringLiteral("TALTROVE_TEST_SOUND_SERVER is not set: run this test through ctest");
        m_recording = QDir(dir).filePath(QStringLiteral("recording.raw"));
        if (!QFileInfo(m_recording).isFile())
            return QStringLiteral("the fixture's recording %1 is not there").arg(m_recording);
        return {};
#else
        m_recording = m_dir.filePath(QStringLiteral("recording.raw"));
        const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        const QString parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
        if (pulseaudio.isEmpty() || parec.isEmpty())
            return QStringLiteral("pulseaudio or parec is missing: install the Debian packages pulseaudio and "
                                  "pulseaudio-utils (tools/quickstart.sh test does)");
        if (!m_dir.isValid())
            return QStringLiteral("no scratch folder: %1").arg(m_dir.errorString());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_server.setProcessEnvironment(environment);
        m_server.setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")));
        m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
        // -n: no default script, so nothing suspends the idle sink.
        m_server.start(pulseaudio, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                                    QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=nullsink"),
                                    QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix")});
        if (!m_server.waitForStarted())
            return QStringLiteral("pulseaudio did not start: %1").arg(m_server.errorString());
        const QString socket = m_dir.filePath(QStringLiteral("pulse/native"));
        QDeadlineTimer deadline(30000);
        while (!QFileInfo(socket).exists() && m_server.state() == QProcess::Running && !deadline.hasExpired())
            QTest::qWait(50);
        if (!QFileInfo(socket).exists())
            return QStringLiteral("pulseaudio made no socket: %1").arg(log());
        m_address = QStringLiteral("unix:") + socket;
        qputenv("PULSE_SERVER", m_address.toLocal8Bit());

        environment.insert(QStringLiteral("PULSE_SERVER"), m_address);
        m_recorder.setProcessEnvironment(environment);
        m_recorder.setStandardOutputFile(recordingPath());
        m_recorder.setStandardErrorFile(m_dir.filePath(QStringLiteral("recorder.log")));
        m_recorder.start(parec, {QStringLiteral("-d"), QStringLiteral("nullsink.monitor"),
                                 QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(Rate),
                                 QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        if (!m_recorder.waitForStarted())
            return QStringLiteral("parec did not start: %1").arg(m_recorder.errorString());
        // The null sink's monitor gives silence while nothing plays: once
        // some has come, the recorder is listening.
        deadline.setRemainingTime(30000);
        while (QFileInfo(recordingPath()).size() < Rate && !deadline.hasExpired())
            QTest::qWait(50);
        if (QFileInfo(recordingPath()).size() < Rate)
            return QStringLiteral("parec records nothing");
        return {};
#endif
    }

    void stop()
    {
        for (QProcess *process : {&m_recorder, &m_server}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    // Samples recorded so far.
    qint64 recorded() const { return QFileInfo(recordingPath()).size() / 2; }

    // Waits until the recording holds `count` samples, or half a minute has
    // gone; true if it does.
    bool waitForSamples(qint64 count) const
    {
        QDeadlineTimer deadline(30000);
        while (recorded() < count && !deadline.hasExpired())
            QTest::qWait(20);
        return recorded() >= count;
    }

    // The recording from sample `from` on.
    std::vector<qint16> samples(qint64 from) const
    {
        QFile file(recordingPath());
        std::vector<qint16> out;
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from * 2))
            return out;
        const QByteArray bytes = file.readAll();
        out.resize(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
        return out;
    }

    QString log() const
    {
        QFile file(m_dir.filePath(QStringLiteral("server.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    const QString &recordingPath() const { return m_recording; }

    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_recorder;
    QString m_address;
    QString m_recording;
};

// What a stretch of recording holds: where the sound in it starts and ends
// (samples louder than a tenth of full scale), how long it sounds in all
// (a loaded machine may play it in pieces, with gaps between), and its
// frequency, by the zero crossings in the 10 ms windows that sound
// throughout: the gaps of an underrun, however short, would lower it.
struct Heard {
    qint64 first = -1; // -1: nothing was heard
    qint64 last = -1;
    double sounding = 0; // seconds
    double hertz = 0;
};

inline Heard listen(const std::vector<qint16> &samples, int rate)
{
    Heard heard;
    const auto loud = [&](qint64 i) { return std::abs(int(samples[i])) > 3277; };
    // A tone is louder than the threshold at least once in every period:
    // a quieter stretch of 5 ms is a gap between pieces.
    const qint64 gap = rate / 200;
    qint64 start = -1;
    qint64 total = 0;
    for (qint64 i = 0; i < qint64(samples.size()); ++i) {
        if (!loud(i))
            continue;
        if (heard.first < 0) {
            heard.first = start = i;
        } else if (i - heard.last > gap) {
            total += heard.last - start + 1;
            start = i;
        }
        heard.last = i;
    }
    if (heard.first < 0)
        return heard;
    total += heard.last - start + 1;
    heard.sounding = double(total) / rate;

    // A window sounds when each millisecond of it holds a loud sample: true
    // of any tone this loud below some 5 kHz, and of no gap.
    // Whole slices only: a stray last slice of a sample or two falls near a
    // zero crossing of some tones, and no window would ever sound.
    const qint64 slice = rate / 1000;
    const qint64 window = 10 * slice;
    qint64 windows = 0;
    qint64 crossings = 0;
    for (qint64 from = heard.first; from + window <= heard.last + 1; from += window) {
        bool sounds = true;
        for (qint64 s = from; s < from + window && sounds; s += slice) {
            bool any = false;
            for (qint64 i = s; i < std::min(s + slice, from + window) && !any; ++i)
                any = loud(i);
            sounds = any;
        }
        if (!sounds)
            continue;
        ++windows;
        for (qint64 i = std::max<qint64>(from, 1); i < from + window; ++i)
            crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    }
    if (windows > 0)
        heard.hertz = crossings / 2.0 / (double(windows * window) / rate);
    return heard;
}

} // namespace taltrove::testing
