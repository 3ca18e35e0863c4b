// A machine with no sound output: the sound is refused with a plain reason,
// at once, and a stop after it is harmless. A program of its own, since the
// sound system looks for its server only once in a process, and is loaded
// only by the first play.
#include "platform.h"
#include "wav_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace taltrove;
using namespace taltrove::testing;

namespace {
// Whether the sound system is in this process: the module that reaches it,
// and Qt Multimedia under that.
QStringList soundSystemLoaded()
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return {"(no /proc/self/maps)"};
    QStringList found;
    for (const char *name : {"taltrove-sound.so", "libQt6Multimedia.so"}) {
        if (maps.readAll().contains(name))
            found << name;
        maps.seek(0);
    }
    return found;
}
} // namespace

class TestNoSoundOutput : public QObject
{
    Q_OBJECT
private slots:
    void nothingLoadedBeforeThePlay();
    void saysSo();
};

// The program starts without the sound system, and a stop with nothing
// played does not reach it either.
void TestNoSoundOutput::nothingLoadedBeforeThePlay()
{
    shell::stopSound();
    QCOMPARE(soundSystemLoaded(), QStringList());
}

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
    // It took the sound system to know.
    QCOMPARE(soundSystemLoaded(), (QStringList{"taltrove-sound.so", "libQt6Multimedia.so"}));
}

QTEST_GUILESS_MAIN(TestNoSoundOutput)
#include "tst_no_sound_output.moc"
