#pragma once

// WAV files made to measure: chunk by chunk, so that a test can give a
// header that lies, an encoding that does not play, or a tone to listen for.

#include <QByteArray>
#include <QtEndian>

#include <cmath>

namespace taltrove::testing::wav {

inline QByteArray le16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

inline QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A chunk with its id and size, padded to an even length as RIFF asks.
inline QByteArray chunk(const QByteArray &id, const QByteArray &body)
{
    QByteArray bytes = id + le32(quint32(body.size())) + body;
    if (body.size() % 2)
        bytes += '\0';
    return bytes;
}

// A format chunk's body; a block size of 0 is worked out from the rest.
inline QByteArray format(quint16 tag, quint16 channels, quint32 rate, quint16 bits, quint16 blockAlign = 0)
{
    if (blockAlign == 0)
        blockAlign = quint16(channels * bits / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign) + le16(bits);
}

inline QByteArray riff(const QByteArray &chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// A plain PCM file.
inline QByteArray file(quint32 rate, quint16 channels, quint16 bits, const QByteArray &samples)
{
    return riff(chunk("fmt ", format(1, channels, rate, bits)) + chunk("data", samples));
}

// Samples of a sine tone, 16-bit mono.
inline QByteArray tone(double hertz, double seconds, int rate, double amplitude = 0.5)
{
    const int count = int(seconds * rate);
    QByteArray samples;
    samples.reserve(count * 2);
    for (int i = 0; i < count; ++i)
        samples += le16(quint16(qint16(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hertz * i / rate)))));
    return samples;
}

// Silence as `bits`-bit samples: 8-bit samples are unsigned, centred on 128.
inline QByteArray silence(double seconds, int rate, int channels, int bits)
{
    const qsizetype frames = qsizetype(seconds * rate);
    return QByteArray(frames * channels * bits / 8, bits == 8 ? char(0x80) : '\0');
}

} // namespace taltrove::testing::wav
