/*
 * Checks a whole WAV file's bytes and pulls out its PCM sound, or the words for why it has none.
 * parseWav walks the chunks after the 12-byte RIFF header, keeps the last "fmt " fields it meets,
 * and stops at the first "data" chunk. It then applies the play rules in a fixed order: encoding,
 * bits, channels, rate and frame size. Only after all of them pass does it take the samples, cut
 * to whole frames.
 */
#include "wav_sound.h"

#include <QtEndian>

namespace taltrove::installer {

namespace {
constexpr quint16 FormatPcm = 1;
constexpr quint16 FormatExtensible = 0xFFFE;
// The rest of the extensible format's sub-format GUID, after its first two
// bytes, which hold the plain format code.
const QByteArray GuidTail = QByteArray::fromHex("000000001000800000aa00389b71");

quint16 u16(const QByteArray &bytes, qsizetype at)
{
    // Callers check that at + 2 (or + 4) bytes lie inside `bytes` before reading.
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// The encodings met in old skins, by name; the rest by number.
QString encodingName(quint16 format)
{
    switch (format) {
    case 2: return QStringLiteral("Microsoft ADPCM");
    case 3: return QStringLiteral("floating-point samples");
    case 6: return QStringLiteral("A-law");
    case 7: return QStringLiteral("\u00b5-law");
    case 0x11: return QStringLiteral("IMA ADPCM");
    case 0x31: return QStringLiteral("GSM 6.10");
    case 0x55: return QStringLiteral("MP3");
    default: return QStringLiteral("format %1").arg(format);
    }
}

WavResult failed(const QString &problem)
{
    return {std::nullopt, problem};
}

const QString Playable = QStringLiteral("only PCM sound of 8 or 16 bits, mono or stereo, plays here");
} // namespace

WavResult parseWav(const QByteArray &bytes)
{
    // A file that starts as a RIFF but stops before "WAVE" is called cut short, not another kind
    // of file.
    if (bytes.startsWith("RIFF") && bytes.size() < 12)
        return failed(QStringLiteral("is cut short: it ends before its sound data"));
    if (!bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return failed(QStringLiteral("is not a WAV: its content is of another kind"));

    bool haveFormat = false;
    quint16 format = 0;
    int channels = 0;
    quint32 rate = 0;
    int blockAlign = 0;
    int bits = 0;
    qsizetype at = 12;
    for (;;) {
        // Each chunk needs its 8-byte id and size header in full before either is read.
        if (at + 8 > bytes.size())
            return failed(QStringLiteral("is cut short: it ends before its sound data"));
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32(bytes, at + 4);
        const qsizetype body = at + 8;
        if (id == "data") {
            if (!haveFormat)
                return failed(QStringLiteral("is not a WAV: its sound data comes before its format"));
            // Worked in qint64, so a size near 4 GiB cannot wrap the comparison.
            const qint64 present = bytes.size() - body;
            if (present < qint64(size))
                return failed(QStringLiteral("is cut short: it holds %1 of the %2 bytes of sound its header gives")
                                  .arg(present)
                                  .arg(size));
            break;
        }
        // Any other chunk's body must fit wholly, or the next chunk's header would be read past
        // the end.
        if (qint64(size) > bytes.size() - body)
            return failed(QStringLiteral("is cut short: it ends before its sound data"));
        if (id == "fmt ") {
            if (size < 16)
                return failed(QStringLiteral("is not a WAV: its format is %1 bytes long, not 16 or more").arg(size));
            format = u16(bytes, body);
            channels = u16(bytes, body + 2);
            rate = u32(bytes, body + 4);
            blockAlign = u16(bytes, body + 12);
            bits = u16(bytes, body + 14);
            // Only an extensible header of 40 or more bytes whose GUID tail matches takes its real
            // code from the sub-format's first two bytes. Any other extensible file stays 0xFFFE
            // and is refused as "format 65534".
            if (format == FormatExtensible && size >= 40 && bytes.mid(body + 26, 14) == GuidTail)
                format = u16(bytes, body + 24);
            haveFormat = true;
        }
        // An odd-sized chunk has one pad byte: a 17-byte body at offset 20 puts the next chunk at
        // 38.
        at = body + size + (size & 1); // chunks start on even offsets
    }

    if (format != FormatPcm)
        return failed(QStringLiteral("cannot be played: its sound is %1; %2").arg(encodingName(format), Playable));
    if (bits != 8 && bits != 16)
        return failed(QStringLiteral("cannot be played: its sound has %1 bits a sample; %2").arg(bits).arg(Playable));
    if (channels != 1 && channels != 2)
        return failed(QStringLiteral("cannot be played: its sound has %1 channels; %2").arg(channels).arg(Playable));
    // Wider than any sound output's range, so as to refuse only nonsense.
    if (rate < 1000 || rate > 384000)
        return failed(QStringLiteral("cannot be played: its rate of %1 Hz is not a sound's").arg(rate));
    // Stereo 16-bit must give 4, mono 8-bit 1. Passing this check also makes blockAlign at least
    // 1, so the modulo below cannot divide by zero.
    if (blockAlign != channels * bits / 8)
        return failed(QStringLiteral("is damaged: its format gives %1 bytes a frame for %2 channels of %3 bits")
                          .arg(blockAlign)
                          .arg(channels)
                          .arg(bits));

    // The loop breaks before advancing, so `at` still points at the data chunk's header.
    const qsizetype body = at + 8;
    const quint32 size = u32(bytes, at + 4);
    WavSound sound;
    sound.sampleRate = int(rate);
    sound.channels = channels;
    sound.bitsPerSample = bits;
    // A frame cut in two at the end would shift every later sample; the
    // output gets whole frames only.
    sound.samples = bytes.mid(body, size - size % quint32(blockAlign));
    // Reached by a data chunk of zero bytes, or one shorter than a frame: 3 bytes of 16-bit stereo
    // keep nothing.
    if (sound.samples.isEmpty())
        return failed(QStringLiteral("holds no sound"));
    return {sound, {}};
}

} // namespace taltrove::installer
