// A machine with no sound output: the sound is refused with a plain reason,
// at once, and a stop after it is harmless. A program of its own, since the
// sound system looks for its server only once in a process.
#include "platform.h"
#include "wav_files.h"

#include <QTemporaryDir>
#include <QTest>

using namespace taltrove;
using namespace taltrove::testing;

class TestNoSoundOutput : public QObject
{
    Q_OBJECT
private slots:
    void saysSo();
};

void TestNoSoundOutput::saysSo()
{
    // A server address where none is: nor is one started in its place.
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qputenv("PULSE_SERVER", "unix:" + dir.filePath("no-server").toLocal8Bit());

    QCOMPARE(shell::playSound({wav::tone(440, 1.0, 44100), 44100, 1, 16}),
             QString("there is no sound output on this machine"));
    shell::stopSound();
    QCOMPARE(shell::playSound({wav::silence(0.5, 8000, 2, 8), 8000, 2, 8}),
             QString("there is no sound output on this machine"));
}

QTEST_GUILESS_MAIN(TestNoSoundOutput)
#include "tst_no_sound_output.moc"
