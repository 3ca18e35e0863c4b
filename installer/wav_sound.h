#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace taltrove::installer {

// A bigger file is no notification sound; reading it whole to play it would
// only stall the page.
inline constexpr qint64 MaxSoundBytes = qint64(64) << 20;

// The sound a WAV file holds, in the one form every sound output takes:
// PCM, 8-bit unsigned or 16-bit signed little-endian samples, mono or
// stereo.
struct WavSound {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    QByteArray samples; // whole frames only

    qint64 frames() const { return samples.size() / (channels * bitsPerSample / 8); }
    qint64 milliseconds() const { return frames() * 1000 / sampleRate; }
};

// Either the sound or why there is none, as words that follow the file's
// name: "is not a WAV: ...", "is cut short: ...", "cannot be played: ...".
struct WavResult {
    std::optional<WavSound> sound;
    QString problem;
};

// Reads the RIFF, format and data chunks of a whole WAV file's bytes. Only
// what plays as it stands is a sound: any other encoding, or data cut short
// of what the header promises, is refused rather than played as noise.
WavResult parseWav(const QByteArray &bytes);

} // namespace taltrove::installer
