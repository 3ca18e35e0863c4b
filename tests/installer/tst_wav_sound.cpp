// The WAV reader: what plays comes out as its samples, in whole frames;
// everything else is refused with its reason, never passed on as sound.
#include "wav_sound.h"
#include "wav_files.h"

#include <QTest>

using namespace taltrove;
using namespace taltrove::testing::wav;

// Each case is one table row: `plays` checks what the reader yields from a playable file, and
// `refused` checks the exact sentence given for a file it will not play.
class TestWavSound : public QObject
{
    Q_OBJECT
private slots:
    void plays_data();
    void plays();
    void refused_data();
    void refused();
};

void TestWavSound::plays_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("samples");
    // The milliseconds are whole frames over the rate. The cut-frame row's 3203 bytes hold 800
    // four-byte stereo 16-bit frames, and 800 frames at 8000 Hz is 100 ms.
    QTest::addColumn<qint64>("milliseconds");

    const QByteArray tone = testing::wav::tone(440, 0.5, 22050);
    QTest::newRow("16-bit mono") << file(22050, 1, 16, tone) << 22050 << 1 << 16 << tone << qint64(500);
    // Two seconds of silence as 8-bit stereo at 8000 Hz, hence the 2000 ms expected.
    const QByteArray quiet = silence(2, 8000, 2, 8);
    QTest::newRow("8-bit stereo") << file(8000, 2, 8, quiet) << 8000 << 2 << 8 << quiet << qint64(2000);
    const QByteArray stereo = testing::wav::tone(440, 0.5, 44100);
    // An extensible header: extra size 22, 16 valid bits, channel mask 3 and a 16-byte subformat,
    // which the reader must look into before it accepts the sound as PCM.
    QTest::newRow("the extensible format, PCM within")
        << riff(chunk("fmt ", format(0xFFFE, 2, 44100, 16) + le16(22) + le16(16) + le32(3)
                                  + QByteArray::fromHex("0100000000001000800000aa00389b71"))
                + chunk("data", stereo))
        << 44100 << 2 << 16 << stereo << qint64(250);
    // The reader has to step past chunks it does not know, before and after the format. The format
    // itself is 18 bytes here, carrying an extra size of zero.
    QTest::newRow("a format with its extra size, odd chunks around")
        << riff(chunk("LIST", QByteArray("INFOISFT\x05\0\0\0abcd\0", 17)) + chunk("fmt ", format(1, 1, 22050, 16) + le16(0))
                + chunk("fact", le32(11025)) + chunk("data", tone) + chunk("LIST", "after"))
        << 22050 << 1 << 16 << tone << qint64(500);
    // The last frame cut in two is left out, so no sample shifts.
    QTest::newRow("a frame cut in two at the end")
        << riff(chunk("fmt ", format(1, 2, 8000, 16)) + chunk("data", QByteArray(4 * 800 + 3, 'x')))
        << 8000 << 2 << 16 << QByteArray(4 * 800, 'x') << qint64(100);
}

void TestWavSound::plays()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(QByteArray, samples);
    QFETCH(qint64, milliseconds);

    // Success is both an empty problem and a sound. A sound with a problem set would fail here.
    const installer::WavResult result = installer::parseWav(bytes);
    QCOMPARE(result.problem, QString());
    QVERIFY(result.sound);
    QCOMPARE(result.sound->sampleRate, rate);
    QCOMPARE(result.sound->channels, channels);
    QCOMPARE(result.sound->bitsPerSample, bits);
    QCOMPARE(result.sound->samples, samples);
    QCOMPARE(result.sound->milliseconds(), milliseconds);
}

void TestWavSound::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");

    // Shared parts: a valid PCM format of 8000 Hz mono 16 bits, and 1600 bytes of sound. Each
    // refusal row spoils one thing around them.
    const QByteArray pcm = chunk("fmt ", format(1, 1, 8000, 16));
    const QByteArray data = chunk("data", QByteArray(1600, '\1'));
    const QString only = "; only PCM sound of 8 or 16 bits, mono or stereo, plays here";
    QTest::newRow("text") << QByteArray("a sound, honestly") << "is not a WAV: its content is of another kind";
    QTest::newRow("nothing") << QByteArray() << "is not a WAV: its content is of another kind";
    QTest::newRow("a GIF") << QByteArray("GIF89a\1\0\1\0") << "is not a WAV: its content is of another kind";
    // A RIFF file of another form type is of another kind, while the bare RIFF start in the next
    // row counts as cut short.
    QTest::newRow("another RIFF file") << QByteArray("RIFF\4\0\0\0AVI ", 12) << "is not a WAV: its content is of another kind";
    QTest::newRow("the first bytes only") << QByteArray("RIFF\x24\x10") << "is cut short: it ends before its sound data";
    QTest::newRow("no chunks") << riff({}) << "is cut short: it ends before its sound data";
    QTest::newRow("no data") << riff(pcm) << "is cut short: it ends before its sound data";
    // 12 bytes of RIFF header and 8 of chunk header leave only 10 of the format's 16 bytes.
    QTest::newRow("a format cut short") << riff(pcm).left(30) << "is cut short: it ends before its sound data";
    // The data chunk comes last, so dropping 1500 bytes from the end leaves 100 of its 1600. The
    // message gives both counts.
    QTest::newRow("sound data cut short")
        << riff(pcm + data).chopped(1500) << "is cut short: it holds 100 of the 1600 bytes of sound its header gives";
    QTest::newRow("sound data before the format")
        << riff(data + pcm) << "is not a WAV: its sound data comes before its format";
    // The message quotes the format's actual length.
    QTest::newRow("a format too short")
        << riff(chunk("fmt ", format(1, 1, 8000, 16).left(14)) + data)
        << "is not a WAV: its format is 14 bytes long, not 16 or more";
    QTest::newRow("IMA ADPCM") << riff(chunk("fmt ", format(0x11, 1, 8000, 4, 256)) + data)
                               << "cannot be played: its sound is IMA ADPCM" + only;
    QTest::newRow("\u00b5-law") << riff(chunk("fmt ", format(7, 1, 8000, 8)) + data)
                                << QString("cannot be played: its sound is \u00b5-law") + only;
    QTest::newRow("floating point, extensible")
        << riff(chunk("fmt ", format(0xFFFE, 1, 8000, 32) + le16(22) + le16(32) + le32(4)
                                  + QByteArray::fromHex("0300000000001000800000aa00389b71"))
                + data)
        << "cannot be played: its sound is floating-point samples" + only;
    // An unnamed format tag is reported in decimal, so 0x1234 reads as 4660.
    QTest::newRow("an unknown encoding") << riff(chunk("fmt ", format(0x1234, 1, 8000, 16)) + data)
                                         << "cannot be played: its sound is format 4660" + only;
    QTest::newRow("24-bit PCM") << riff(chunk("fmt ", format(1, 1, 8000, 24)) + data)
                                << "cannot be played: its sound has 24 bits a sample" + only;
    QTest::newRow("six channels") << riff(chunk("fmt ", format(1, 6, 8000, 16)) + data)
                                  << "cannot be played: its sound has 6 channels" + only;
    QTest::newRow("no channel") << riff(chunk("fmt ", format(1, 0, 8000, 16, 2)) + data)
                                << "cannot be played: its sound has 0 channels" + only;
    // Unlike the encoding refusals, a zero rate is told without the PCM sentence.
    QTest::newRow("a rate of 0 Hz") << riff(chunk("fmt ", format(1, 1, 0, 16)) + data)
                                    << "cannot be played: its rate of 0 Hz is not a sound's";
    // Two channels of 16 bits need 4 bytes a frame, and the format's block size of 2 disagrees.
    QTest::newRow("frames that do not add up") << riff(chunk("fmt ", format(1, 2, 8000, 16, 2)) + data)
                                               << "is damaged: its format gives 2 bytes a frame for 2 channels of 16 bits";
    QTest::newRow("no sound in it") << riff(pcm + chunk("data", {})) << "holds no sound";
    // One byte is less than this format's 2-byte frame, so it counts as no sound, like an empty
    // data chunk.
    QTest::newRow("less than a frame") << riff(pcm + chunk("data", "x")) << "holds no sound";
}

void TestWavSound::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    const installer::WavResult result = installer::parseWav(bytes);
    // A refusal yields no sound at all, not a partial one.
    QVERIFY(!result.sound);
    QCOMPARE(result.problem, problem);
}

// The reader needs no display, so the test runs without a GUI.
QTEST_GUILESS_MAIN(TestWavSound)
#include "tst_wav_sound.moc"
