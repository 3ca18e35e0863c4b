#pragma once

// The WAV files tools/make-sounds.sh makes with sox, and what each must
// give: the sound tests decode every one of them, and play those that play.
// The files are made by the CTest fixture `sound_files` into the folder
// that TALTROVE_TEST_SOUND_FILES names (a Z: path under Wine).

#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <vector>

namespace taltrove::testing {

inline constexpr double SoundFileSeconds = 0.6; // the script's default length

struct SoundFile {
    const char *name;
    const char *encoding; // in words; empty for a file that cannot play
    int rate;
    int channels;
    double hertz;
    double seconds;      // of sound in the file
    const char *problem; // why it cannot play, or why it is cut short; else empty
};

inline const std::vector<SoundFile> &soundFiles()
{
    static const std::vector<SoundFile> files{
        {"pcm-u8-mono-11025.wav", "8-bit PCM", 11025, 1, 330, SoundFileSeconds, ""},
        {"pcm-16-stereo-48000.wav", "16-bit PCM", 48000, 2, 660, SoundFileSeconds, ""},
        {"pcm-24-mono-44100.wav", "24-bit PCM", 44100, 1, 440, SoundFileSeconds, ""},
        {"pcm-32-stereo-32000.wav", "32-bit PCM", 32000, 2, 550, SoundFileSeconds, ""},
        {"float-mono-16000.wav", "32-bit float", 16000, 1, 440, SoundFileSeconds, ""},
        {"ima-adpcm-mono-22050.wav", "IMA ADPCM", 22050, 1, 440, SoundFileSeconds, ""},
        {"ima-adpcm-stereo-44100.wav", "IMA ADPCM", 44100, 2, 660, SoundFileSeconds, ""},
        {"ms-adpcm-stereo-22050.wav", "Microsoft ADPCM", 22050, 2, 440, SoundFileSeconds, ""},
        {"ms-adpcm-mono-8000.wav", "Microsoft ADPCM", 8000, 1, 330, SoundFileSeconds, ""},
        {"ulaw-mono-8000.wav", "\u00b5-law", 8000, 1, 440, SoundFileSeconds, ""},
        {"alaw-stereo-16000.wav", "A-law", 16000, 2, 550, SoundFileSeconds, ""},
        {"gsm-mono-8000.wav", "GSM 6.10", 8000, 1, 440, SoundFileSeconds, ""},
        {"extensible-24-stereo-22050.wav", "24-bit PCM", 22050, 2, 440, SoundFileSeconds, ""},
        {"streaming-7ffff000.wav", "16-bit PCM", 22050, 1, 440, SoundFileSeconds, ""},
        {"streaming-ffffffff.wav", "16-bit PCM", 22050, 1, 440, SoundFileSeconds, ""},
        {"streaming-0.wav", "16-bit PCM", 22050, 1, 440, SoundFileSeconds, ""},
        {"overshoot-whole.wav", "16-bit PCM", 22050, 1, 440, SoundFileSeconds, ""},
        {"list-before-data.wav", "16-bit PCM", 11025, 1, 440, SoundFileSeconds, ""},
        {"cut-short.wav", "16-bit PCM", 22050, 1, 440, SoundFileSeconds / 2,
         "it holds 13230 of the 26460 bytes of sound its header gives"},
        {"mp3-in-wav.wav", "", 0, 0, 0, 0, "cannot be played: its sound is MP3, which is not decoded here"},
        {"rate-8-hz.wav", "", 0, 0, 0, 0, "cannot be played: its rate of 8 Hz is not a sound's"},
        {"extensible-alaw.wav", "", 0, 0, 0, 0,
         "cannot be played: its extensible header gives its sound as A-law; "
         "only PCM or floating-point sound belongs there"},
        {"six-channels.wav", "", 0, 0, 0, 0, "cannot be played: its sound has 6 channels; only mono or stereo plays here"},
    };
    return files;
}

// The folder of the files, or fails the test.
inline QString soundFilesFolder()
{
    const QString dir = qEnvironmentVariable("TALTROVE_TEST_SOUND_FILES");
    if (dir.isEmpty() || !QDir(dir).exists())
        QTest::qFail("TALTROVE_TEST_SOUND_FILES names no folder: run this test through ctest, "
                     "whose fixture makes the files with sox",
                     __FILE__, __LINE__);
    return dir;
}

inline QByteArray readSoundFile(const char *name)
{
    QFile file(QDir(qEnvironmentVariable("TALTROVE_TEST_SOUND_FILES")).filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace taltrove::testing
