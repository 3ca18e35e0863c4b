// The sound output for real: sounds played through the platform layer into
// a private sound server, recorded from its null sink and listened to.
// The bounds are wide: they only tell a tone from silence, noise or the
// tone at the wrong speed, whatever the machine's load (under which Wine
// may play it in pieces).
#include "platform.h"
#include "sound_server.h"
#include "sound_table.h"
#include "wav_files.h"
#include "wav_sound.h"

#include <QTest>

using namespace taltrove;
using namespace taltrove::testing;

class TestSoundOutput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void playsTheTone_data();
    void playsTheTone();
    void playsEachFile_data();
    void playsEachFile();
    void stopsWhenAsked_data();
    void stopsWhenAsked();

private:
    SoundServer server;
};

void TestSoundOutput::initTestCase()
{
    const QString why = server.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestSoundOutput::cleanupTestCase()
{
    shell::stopSound();
    server.stop();
}

void TestSoundOutput::cleanup()
{
    shell::stopSound();
}

void TestSoundOutput::playsTheTone_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<double>("hertz");
    // Rates other than the recording's: played at the wrong rate, the
    // tone would come out higher or lower, and longer or shorter.
    QTest::newRow("16-bit mono at 22050 Hz") << 22050 << 1 << 16 << 440.0;
    QTest::newRow("16-bit stereo at 48000 Hz") << 48000 << 2 << 16 << 660.0;
    QTest::newRow("8-bit mono at 11025 Hz") << 11025 << 1 << 8 << 330.0;
}

// A one-second tone comes out whole, at its own pitch.
void TestSoundOutput::playsTheTone()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(double, hertz);

    const QByteArray mono = wav::tone(hertz, 1.0, rate);
    QByteArray samples;
    for (qsizetype i = 0; i + 1 < mono.size(); i += 2) {
        const qint16 value = qFromLittleEndian<qint16>(mono.constData() + i);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8)
                samples += char(quint8((value >> 8) + 128));
            else
                samples += mono.mid(i, 2);
        }
    }

    const qint64 from = server.recorded();
    QCOMPARE(shell::playSound({samples, rate, channels, bits}), QString());
    QVERIFY(server.waitForSamples(from + 3 * SoundServer::Rate));
    const Heard heard = listen(server.samples(from), SoundServer::Rate);

    QVERIFY2(heard.first >= 0, "nothing came out");
    QVERIFY2(heard.sounding > 0.7 && heard.sounding < 1.4, qPrintable(QString::number(heard.sounding)));
    QVERIFY2(std::abs(heard.hertz - hertz) < hertz * 0.05, qPrintable(QString::number(heard.hertz)));
}

void TestSoundOutput::playsEachFile_data()
{
    QTest::addColumn<int>("row");
    for (size_t i = 0; i < soundFiles().size(); ++i) {
        if (*soundFiles()[i].encoding)
            QTest::newRow(soundFiles()[i].name) << int(i);
    }
}

// Each WAV sox made, in every encoding and header a skin's sound may have,
// decoded and played as the Setup page plays it: its tone comes out at its
// own pitch and about its length.
void TestSoundOutput::playsEachFile()
{
    QFETCH(int, row);
    const SoundFile &expected = soundFiles()[row];
    soundFilesFolder();
    const installer::WavResult wav = installer::decodeWav(readSoundFile(expected.name));
    QVERIFY2(wav.sound, qPrintable(wav.problem));
    const installer::WavSound &sound = *wav.sound;

    const qint64 from = server.recorded();
    QCOMPARE(shell::playSound({sound.samples, sound.sampleRate, sound.channels, 16}), QString());
    QVERIFY(server.waitForSamples(from + qint64((expected.seconds + 2) * SoundServer::Rate)));
    const Heard heard = listen(server.samples(from), SoundServer::Rate);

    QVERIFY2(heard.first >= 0, "nothing came out");
    QVERIFY2(heard.sounding > 0.7 * expected.seconds && heard.sounding < 1.4 * expected.seconds,
             qPrintable(QString::number(heard.sounding)));
    QVERIFY2(std::abs(heard.hertz - expected.hertz) < expected.hertz * 0.05, qPrintable(QString::number(heard.hertz)));
}

void TestSoundOutput::stopsWhenAsked_data()
{
    QTest::addColumn<bool>("another"); // stopped by another sound rather than by a stop
    QTest::newRow("a stop") << false;
    QTest::newRow("another sound") << true;
}

// A long tone stops once it is heard, for a stop or for the next sound.
void TestSoundOutput::stopsWhenAsked()
{
    QFETCH(bool, another);
    const qint64 from = server.recorded();
    QCOMPARE(shell::playSound({wav::tone(440, 8.0, 44100), 44100, 1, 16}), QString());

    // Wait for the tone to be heard, then stop it.
    QDeadlineTimer deadline(30000);
    qint64 heardAt = -1;
    while (heardAt < 0 && !deadline.hasExpired()) {
        QTest::qWait(20);
        if (const Heard heard = listen(server.samples(from), SoundServer::Rate); heard.first >= 0)
            heardAt = from + heard.first;
    }
    QVERIFY2(heardAt >= 0, "nothing came out");
    const qint64 stoppedAt = server.recorded();
    if (another)
        QCOMPARE(shell::playSound({wav::tone(880, 0.5, 44100), 44100, 1, 16}), QString());
    else
        shell::stopSound();

    // Three seconds later the recording is silent again, and long before
    // the eight-second tone would have ended.
    QVERIFY(server.waitForSamples(stoppedAt + 3 * SoundServer::Rate));
    const std::vector<qint16> after = server.samples(stoppedAt);
    const Heard rest = listen(after, SoundServer::Rate);
    QVERIFY2(rest.last < 2 * SoundServer::Rate, qPrintable(QString::number(rest.last)));
    if (another) {
        // What played last was the second sound, whole.
        const std::vector<qint16> tail(after.begin() + std::max<qint64>(0, rest.last - SoundServer::Rate / 4),
                                       after.begin() + rest.last + 1);
        QVERIFY2(std::abs(listen(tail, SoundServer::Rate).hertz - 880) < 880 * 0.05,
                 qPrintable(QString::number(listen(tail, SoundServer::Rate).hertz)));
    }
}

QTEST_GUILESS_MAIN(TestSoundOutput)
#include "tst_sound_output.moc"
