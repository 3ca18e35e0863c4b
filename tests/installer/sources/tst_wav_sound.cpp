// The WAV decoder: every encoding a skin's sound may be in comes out as
// 16-bit samples of the same tone, in whole frames, with its length and
// its encoding in words; headers as tools leave them are read as tools
// read them; everything else is refused with its reason.
#include "sound_server.h"
#include "sound_table.h"
#include "wav_files.h"
#include "wav_sound.h"

#include <QTest>

using namespace taltrove;
using namespace taltrove::testing;
using namespace taltrove::testing::wav;

// Qt Test fixture: for each pair, QTest runs the _data slot once to build a table of named rows,
// then calls the slot of the same name once per row, with QFETCH reading that row's columns.
class TestWavSound : public QObject
{
    Q_OBJECT
private slots:
    void soundFiles_data();
    void soundFiles();
    void plays_data();
    void plays();
    void refused_data();
    void refused();
};

namespace {
// One channel of 16-bit frames.
std::vector<qint16> channel(const QByteArray &samples, int channels, int which)
{
    // Views the byte array as interleaved 16-bit values: value i belongs to channel i % channels.
    // For stereo, which = 1 picks values 1, 3, 5 and so on. size() / 2 drops a trailing odd byte.
    std::vector<qint16> out;
    const auto *values = reinterpret_cast<const qint16 *>(samples.constData());
    for (qsizetype i = which; i < samples.size() / 2; i += channels)
        out.push_back(values[i]);
    return out;
}
} // namespace

// Carries only an index into the shared table, so the test reads every other field from the same
// entry. Each row is named after its file.
void TestWavSound::soundFiles_data()
{
    QTest::addColumn<int>("row");
    for (size_t i = 0; i < testing::soundFiles().size(); ++i)
        QTest::newRow(testing::soundFiles()[i].name) << int(i);
}

// Each file sox made decodes to its tone, at its rate and about its
// length, or is refused for what it is.
void TestWavSound::soundFiles()
{
    QFETCH(int, row);
    const SoundFile &expected = testing::soundFiles()[row];
    soundFilesFolder();
    const QByteArray bytes = readSoundFile(expected.name);
    // An empty read means the file was not found or not read, and the test stops before decoding.
    QVERIFY(!bytes.isEmpty());

    // Each file is decoded in both modes so that the two can be compared: the description must
    // agree with what the sample decode plays.
    const installer::WavResult described = installer::decodeWav(bytes, installer::WavRead::Description);
    const installer::WavResult decoded = installer::decodeWav(bytes, installer::WavRead::Samples);
    // A table entry whose encoding text is empty marks a file that must be refused. Its problem
    // text is then the expected reason, the same in both modes.
    if (!*expected.encoding) {
        QVERIFY(!described.sound && !decoded.sound);
        QCOMPARE(described.problem, QString::fromUtf8(expected.problem));
        QCOMPARE(decoded.problem, QString::fromUtf8(expected.problem));
        return;
    }
    QCOMPARE(decoded.problem, QString());
    QVERIFY(described.sound && decoded.sound);
    const installer::WavSound &sound = *decoded.sound;
    QCOMPARE(sound.encoding, QString::fromUtf8(expected.encoding));
    QCOMPARE(sound.sampleRate, expected.rate);
    QCOMPARE(sound.channels, expected.channels);
    // For accepted files the problem column is reused as the expected cutShort note, empty for a
    // whole file.
    QCOMPARE(sound.cutShort, QString::fromUtf8(expected.problem));
    QCOMPARE(described.sound->cutShort, sound.cutShort);
    // What the tooltip gives is what plays.
    QCOMPARE(described.sound->frames, sound.frames);
    // Output is always 16-bit, so bytes = frames × 2 × channels. For example, 8000 stereo frames
    // give 32000 bytes. A partial frame would break the equality.
    QCOMPARE(sound.samples.size(), sound.frames * 2 * sound.channels);
    // Description mode counts frames but carries no sample bytes.
    QVERIFY(described.sound->samples.isEmpty());
    // A codec's last block may pad the sound a little (MS ADPCM at 8000 Hz:
    // 500 samples a block).
    QVERIFY2(std::abs(double(sound.milliseconds()) / 1000 - expected.seconds) < 0.07,
             qPrintable(QString::number(sound.milliseconds())));
    // Each channel is heard on its own. The pitch tolerance is 5%: for a 440 Hz tone, anything
    // within 22 Hz passes.
    for (int c = 0; c < sound.channels; ++c) {
        const Heard heard = listen(channel(sound.samples, sound.channels, c), sound.sampleRate);
        QVERIFY2(std::abs(heard.hertz - expected.hertz) < expected.hertz * 0.05, qPrintable(QString::number(heard.hertz)));
        QVERIFY2(std::abs(heard.sounding - expected.seconds) < 0.07, qPrintable(QString::number(heard.sounding)));
    }
}

void TestWavSound::plays_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QByteArray>("samples");
    QTest::addColumn<QString>("cutShort");

    const QByteArray tone = testing::wav::tone(440, 0.5, 22050);
    QTest::newRow("16-bit mono, as it is") << file(22050, 1, 16, tone) << 22050 << 1 << tone << QString();
    QTest::newRow("8-bit stereo, made 16-bit")
        << file(8000, 2, 8, silence(2, 8000, 2, 8)) << 8000 << 2 << QByteArray(2 * 8000 * 2 * 2, '\0') << QString();
    const QByteArray stereo = testing::wav::tone(440, 0.5, 44100);
    // Tag 0xFFFE is the extensible format: after the base fields come an extension size of 22,
    // valid bits, a channel mask and a 16-byte subformat. Here the decoder must see PCM through
    // that extension.
    QTest::newRow("the extensible format, PCM within")
        << riff(chunk("fmt ", format(0xFFFE, 2, 44100, 16) + le16(22) + le16(16) + le32(3)
                                  + QByteArray::fromHex("0100000000001000800000aa00389b71"))
                + chunk("data", stereo))
        << 44100 << 2 << stereo << QString();
    // The LIST payload is given with an explicit length of 17 because it holds NUL bytes that
    // would otherwise end the literal. The decoder must skip LIST and fact chunks before and
    // after, and accept a zero extra-size field in fmt.
    QTest::newRow("a format with its extra size, odd chunks around")
        << riff(chunk("LIST", QByteArray("INFOISFT\x05\0\0\0abcd\0", 17)) + chunk("fmt ", format(1, 1, 22050, 16) + le16(0))
                + chunk("fact", le32(11025)) + chunk("data", tone) + chunk("LIST", "after"))
        << 22050 << 1 << tone << QString();
    // The last frame cut in two is left out, so no sample shifts.
    QTest::newRow("a frame cut in two at the end")
        << riff(chunk("fmt ", format(1, 2, 8000, 16)) + chunk("data", tone.left(4 * 800 + 2)).chopped(1))
        << 8000 << 2 << tone.left(4 * 800) << QString();
    // Cut short in its samples: what is there plays, and the page says so.
    QTest::newRow("sound data cut short")
        << file(22050, 1, 16, tone).chopped(1000) << 22050 << 1 << tone.chopped(1000)
        << QString("it holds %1 of the %2 bytes of sound its header gives").arg(tone.size() - 1000).arg(tone.size());
}

void TestWavSound::plays()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QByteArray, samples);
    QFETCH(QString, cutShort);

    // The one-argument call must deliver samples, since they are compared byte for byte.
    const installer::WavResult result = installer::decodeWav(bytes);
    QCOMPARE(result.problem, QString());
    QVERIFY(result.sound);
    QCOMPARE(result.sound->sampleRate, rate);
    QCOMPARE(result.sound->channels, channels);
    QCOMPARE(result.sound->samples, samples);
    QCOMPARE(result.sound->cutShort, cutShort);
}

void TestWavSound::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");

    // Shared pieces: mono 8000 Hz 16-bit format, and 1600 bytes of data, which is 800 frames or
    // 0.1 s.
    const QByteArray pcm = chunk("fmt ", format(1, 1, 8000, 16));
    const QByteArray data = chunk("data", QByteArray(1600, '\1'));
    // Empty input, text, a GIF and a RIFF of another form all get the same "another kind" reason.
    QTest::newRow("text") << QByteArray("a sound, honestly") << "is not a WAV: its content is of another kind";
    QTest::newRow("nothing") << QByteArray() << "is not a WAV: its content is of another kind";
    QTest::newRow("a GIF") << QByteArray("GIF89a\1\0\1\0") << "is not a WAV: its content is of another kind";
    QTest::newRow("another RIFF file") << QByteArray("RIFF\4\0\0\0AVI ", 12) << "is not a WAV: its content is of another kind";
    // Only the RIFF tag and part of its size: this counts as a truncated WAV, not another kind of
    // file.
    QTest::newRow("the first bytes only") << QByteArray("RIFF\x24\x10") << "is cut short: it ends before its sound data";
    QTest::newRow("no chunks") << riff({}) << "is cut short: it ends before its sound data";
    QTest::newRow("no data") << riff(pcm) << "is cut short: it ends before its sound data";
    QTest::newRow("a format cut short") << riff(pcm).left(30) << "is cut short: it ends before its sound data";
    // The unknown tag 0x1234 is reported in decimal, as 4660.
    QTest::newRow("an unknown encoding") << riff(chunk("fmt ", format(0x1234, 1, 8000, 16)) + data)
                                         << "cannot be played: its sound is format 4660, which is not decoded here";
    // Differs from the accepted extensible row in its channel mask and the last byte of its
    // subformat. That subformat is enough to refuse it.
    QTest::newRow("an extensible header of a kind of its own")
        << riff(chunk("fmt ", format(0xFFFE, 1, 8000, 16) + le16(22) + le16(16) + le32(4)
                                  + QByteArray::fromHex("0100000000001000800000aa00389b72"))
                + data)
        << "cannot be played: its extensible header gives its sound as a kind of its own; "
           "only PCM or floating-point sound belongs there";
    QTest::newRow("six channels") << riff(chunk("fmt ", format(1, 6, 8000, 16)) + data)
                                  << "cannot be played: its sound has 6 channels; only mono or stereo plays here";
    QTest::newRow("a rate of 0 Hz") << riff(chunk("fmt ", format(1, 1, 0, 16)) + data)
                                    << "cannot be played: its rate of 0 Hz is not a sound's";
    QTest::newRow("a rate of 400 kHz") << riff(chunk("fmt ", format(1, 1, 400000, 16)) + data)
                                       << "cannot be played: its rate of 400000 Hz is not a sound's";
    // Empty data and one byte, which is less than one 2-byte frame, are both "no sound", unlike
    // truncated data, which still plays.
    QTest::newRow("no sound in it") << riff(pcm + chunk("data", {})) << "holds no sound";
    QTest::newRow("less than a frame") << riff(pcm + chunk("data", "x")) << "holds no sound";
}

void TestWavSound::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    // Both modes must refuse the same inputs with the same reason, so a description never shows a
    // file that would not play.
    for (const installer::WavRead what : {installer::WavRead::Description, installer::WavRead::Samples}) {
        const installer::WavResult result = installer::decodeWav(bytes, what);
        QVERIFY(!result.sound);
        QCOMPARE(result.problem, problem);
    }
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestWavSound)
#include "tst_wav_sound.moc"
