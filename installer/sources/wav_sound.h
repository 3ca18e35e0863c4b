#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace taltrove::installer {

// A bigger file is no notification sound; reading it whole to play it would
// only stall the page.
inline constexpr qint64 MaxSoundBytes = qint64(64) << 20;

// The most samples a WAV's sound data can hold: no encoding read here packs
// a sample into fewer bits than GSM 6.10 does, 320 samples in 65 bytes.
inline constexpr qint64 mostSamplesIn(qint64 bytes) { return bytes * 320 / 65 + 320; }

// The sound a WAV file holds, decoded into the one form every sound output
// takes: 16-bit signed samples in the machine's order, mono or stereo, at
// the file's own rate.
struct WavSound {
    int sampleRate = 0;
    int channels = 0;
    qint64 frames = 0;  // as the file holds them, decoded or not
    QString encoding;   // in words: "IMA ADPCM", "24-bit PCM", "32-bit float"
    QString cutShort;   // why the file ends early ("it holds ... bytes"), or empty
    QByteArray samples; // 16-bit, whole frames; empty unless asked for

    qint64 milliseconds() const { return frames * 1000 / sampleRate; }
};

// Either the sound or why there is none, as words that follow the file's
// name: "is not a WAV: ...", "is damaged: ...", "cannot be played: ...".
struct WavResult {
    std::optional<WavSound> sound;
    QString problem;
};

enum class WavRead { Description, Samples };

// Decodes a whole WAV file's bytes with libsndfile, from memory: what it
// holds (Description), or that and its samples. libsndfile is loaded on the
// first call, not when the program starts.
WavResult decodeWav(const QByteArray &bytes, WavRead what = WavRead::Samples);

} // namespace taltrove::installer
