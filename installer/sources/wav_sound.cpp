#include "wav_sound.h"

#include <QLibrary>
#include <QtEndian>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace taltrove::installer {

namespace {
// libsndfile, loaded on the first sound looked at: linked in, it and the
// codec libraries under it would be loaded at every start of the program.
struct SndFile {
    decltype(&sf_open_virtual) open = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_readf_float) readFrames = nullptr;
    decltype(&sf_strerror) error = nullptr;
    QString problem; // why it could not be loaded
};

const SndFile &sndFile()
{
    static const SndFile api = [] {
        SndFile api;
#ifdef Q_OS_WIN
        // Found beside the program first, where its zip puts it.
        QLibrary library(QStringLiteral("libsndfile-1"));
#else
        QLibrary library(QStringLiteral("sndfile"), 1);
#endif
        if (!library.load()) {
            api.problem = QStringLiteral("the sound decoder (libsndfile) could not be loaded: %1")
                              .arg(library.errorString());
            return api;
        }
        api.open = reinterpret_cast<decltype(api.open)>(library.resolve("sf_open_virtual"));
        api.close = reinterpret_cast<decltype(api.close)>(library.resolve("sf_close"));
        api.readFrames = reinterpret_cast<decltype(api.readFrames)>(library.resolve("sf_readf_float"));
        api.error = reinterpret_cast<decltype(api.error)>(library.resolve("sf_strerror"));
        if (!api.open || !api.close || !api.readFrames || !api.error) {
            api.open = nullptr;
            api.problem = QStringLiteral("the sound decoder (libsndfile) lacks what it should have: %1")
                              .arg(library.fileName());
        }
        return api; // the library stays loaded for the rest of the run
    }();
    return api;
}

// The bytes, as libsndfile reads a file: never a path, so what it decodes
// is what the installer read, from a file or an archive's entry alike.
struct Memory {
    const QByteArray *bytes;
    sf_count_t at = 0;
};

sf_count_t memoryLength(void *memory)
{
    return static_cast<Memory *>(memory)->bytes->size();
}

sf_count_t memorySeek(sf_count_t offset, int whence, void *memory)
{
    auto *m = static_cast<Memory *>(memory);
    const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes->size() : 0;
    if ((offset < 0 && base + offset < 0) || (offset > 0 && offset > SF_COUNT_MAX - base))
        return -1;
    m->at = base + offset;
    return m->at;
}

sf_count_t memoryRead(void *into, sf_count_t count, void *memory)
{
    auto *m = static_cast<Memory *>(memory);
    const sf_count_t left = std::max<sf_count_t>(0, m->bytes->size() - m->at);
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, left);
    if (n > 0)
        std::memcpy(into, m->bytes->constData() + m->at, size_t(n));
    m->at += n;
    return n;
}

sf_count_t memoryWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t memoryTell(void *memory)
{
    return static_cast<Memory *>(memory)->at;
}

quint16 u16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// What libsndfile does not give: the chunks' own sizes, the format code of
// an encoding it cannot read, and an extensible header's sub-format.
struct Layout {
    bool haveFormat = false;
    quint16 format = 0;     // the format code, or an extensible header's sub-format code
    bool extensible = false;
    bool knownKind = true;  // an extensible sub-format of the standard kind
    int channels = 0;
    quint32 rate = 0;
    qsizetype dataAt = -1;  // of the data chunk's header
    quint32 dataSize = 0;   // as its header gives it
};

Layout layoutOf(const QByteArray &bytes)
{
    // The rest of the extensible format's sub-format GUID, after its first
    // two bytes, which hold the plain format code.
    static const QByteArray GuidTail = QByteArray::fromHex("000000001000800000aa00389b71");
    Layout layout;
    qint64 at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32(bytes, at + 4);
        const qint64 body = at + 8;
        if (id == "data") {
            layout.dataAt = at;
            layout.dataSize = size;
            break;
        }
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            layout.haveFormat = true;
            layout.format = u16(bytes, body);
            layout.channels = u16(bytes, body + 2);
            layout.rate = u32(bytes, body + 4);
            if (layout.format == 0xFFFE && size >= 40 && body + 40 <= bytes.size()) {
                layout.extensible = true;
                layout.format = u16(bytes, body + 24);
                layout.knownKind = bytes.mid(body + 26, 14) == GuidTail;
            }
        }
        at = body + size + (size & 1); // chunks start on even offsets
    }
    return layout;
}

// The encodings met in WAV files, by name; the rest by number.
QString formatName(quint16 format)
{
    switch (format) {
    case 1: return QStringLiteral("PCM");
    case 2: return QStringLiteral("Microsoft ADPCM");
    case 3: return QStringLiteral("floating-point samples");
    case 6: return QStringLiteral("A-law");
    case 7: return QStringLiteral("\u00b5-law");
    case 0x11: return QStringLiteral("IMA ADPCM");
    case 0x31: return QStringLiteral("GSM 6.10");
    case 0x50: return QStringLiteral("MPEG audio");
    case 0x55: return QStringLiteral("MP3");
    case 0x161: case 0x162: case 0x163: return QStringLiteral("Windows Media Audio");
    case 0x2000: return QStringLiteral("AC-3");
    default: return QStringLiteral("format %1").arg(format);
    }
}

QString encodingName(int subtype, quint16 format)
{
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: return QStringLiteral("8-bit PCM");
    case SF_FORMAT_PCM_16: return QStringLiteral("16-bit PCM");
    case SF_FORMAT_PCM_24: return QStringLiteral("24-bit PCM");
    case SF_FORMAT_PCM_32: return QStringLiteral("32-bit PCM");
    case SF_FORMAT_FLOAT: return QStringLiteral("32-bit float");
    case SF_FORMAT_DOUBLE: return QStringLiteral("64-bit float");
    case SF_FORMAT_ULAW: return QStringLiteral("\u00b5-law");
    case SF_FORMAT_ALAW: return QStringLiteral("A-law");
    case SF_FORMAT_IMA_ADPCM: return QStringLiteral("IMA ADPCM");
    case SF_FORMAT_MS_ADPCM: return QStringLiteral("Microsoft ADPCM");
    case SF_FORMAT_GSM610: return QStringLiteral("GSM 6.10");
    case SF_FORMAT_G721_32: return QStringLiteral("G.721 ADPCM");
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40: return QStringLiteral("G.723 ADPCM");
    default: return formatName(format);
    }
}

// The encodings libsndfile decodes in a WAV.
bool decodable(quint16 format)
{
    switch (format) {
    case 1: case 2: case 3: case 6: case 7: case 0x11: case 0x14: case 0x31: case 0x40: case 0xFFFE:
        return true;
    default:
        return false;
    }
}

// Wider than any sound output's range, so as to refuse only nonsense.
bool soundRate(qint64 rate)
{
    return rate >= 1000 && rate <= 384000;
}

WavResult failed(const QString &problem)
{
    return {std::nullopt, problem};
}

// libsndfile's reason, to follow "is damaged: ".
QString decoderReason(const char *text)
{
    QString why = QString::fromUtf8(text).trimmed();
    if (why.endsWith(u'.'))
        why.chop(1);
    if (why.size() >= 2 && why[0].isUpper() && why[1].isLower())
        why[0] = why[0].toLower();
    return why.isEmpty() ? QStringLiteral("the decoder cannot read it") : why;
}

// The most a play decodes: four times the largest file, what IMA ADPCM
// gives; past it, only the start plays.
constexpr qint64 MaxDecodedBytes = 4 * MaxSoundBytes;
} // namespace

WavResult decodeWav(const QByteArray &bytes, WavRead what)
{
    if (bytes.startsWith("RIFF") && bytes.size() < 12)
        return failed(QStringLiteral("is cut short: it ends before its sound data"));
    if (!bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return failed(QStringLiteral("is not a WAV: its content is of another kind"));

    const Layout layout = layoutOf(bytes);
    if (layout.dataAt < 0)
        return failed(QStringLiteral("is cut short: it ends before its sound data"));
    if (layout.extensible && (!layout.knownKind || (layout.format != 1 && layout.format != 3)))
        return failed(QStringLiteral("cannot be played: its extensible header gives its sound as %1; "
                                     "only PCM or floating-point sound belongs there")
                          .arg(layout.knownKind ? formatName(layout.format) : QStringLiteral("a kind of its own")));
    if (layout.haveFormat && !decodable(layout.format))
        return failed(QStringLiteral("cannot be played: its sound is %1, which is not decoded here")
                          .arg(formatName(layout.format)));
    if (layout.haveFormat && layout.channels > 2)
        return failed(QStringLiteral("cannot be played: its sound has %1 channels; only mono or stereo plays here")
                          .arg(layout.channels));
    if (layout.haveFormat && !soundRate(layout.rate))
        return failed(QStringLiteral("cannot be played: its rate of %1 Hz is not a sound's").arg(layout.rate));

    // Streaming writers cannot know the length when they write the header:
    // they leave 0, 0xFFFFFFFF or about 2 GB (espeak-ng: 0x7FFFF000), and
    // sound tools read such data to the end of the file, as they do a size
    // that overshoots a file whose RIFF size says it is whole. Only a file
    // shorter than both its sizes is cut short; it plays what it holds.
    QByteArray fixed = bytes;
    const qint64 present = bytes.size() - (layout.dataAt + 8);
    const quint32 riffSize = u32(bytes, 4);
    const auto placeholder = [](quint32 size) { return size == 0 || size >= 0x7FFFF000u; };
    QString cutShort;
    if (layout.dataSize == 0 || qint64(layout.dataSize) > present) {
        if (!placeholder(layout.dataSize) && !placeholder(riffSize) && qint64(riffSize) + 8 > bytes.size())
            cutShort = QStringLiteral("it holds %1 of the %2 bytes of sound its header gives")
                           .arg(present)
                           .arg(layout.dataSize);
        qToLittleEndian<quint32>(quint32(present), fixed.data() + layout.dataAt + 4);
    }

    const SndFile &api = sndFile();
    if (!api.open)
        return failed(QStringLiteral("cannot be played: %1").arg(api.problem));
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    Memory memory{&fixed};
    SF_INFO info{};
    SNDFILE *file = api.open(&io, SFM_READ, &info, &memory);
    if (!file)
        return failed(QStringLiteral("is damaged: %1").arg(decoderReason(api.error(nullptr))));
    struct Closer {
        const SndFile &api;
        SNDFILE *file;
        ~Closer() { api.close(file); }
    } closer{api, file};

    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX)
        return failed(QStringLiteral("is not a WAV: its content is of another kind"));
    if (info.channels < 1)
        return failed(QStringLiteral("is damaged: it gives its sound no channel"));
    if (info.channels > 2)
        return failed(QStringLiteral("cannot be played: its sound has %1 channels; only mono or stereo plays here")
                          .arg(info.channels));
    if (!soundRate(info.samplerate))
        return failed(QStringLiteral("cannot be played: its rate of %1 Hz is not a sound's").arg(info.samplerate));
    if (info.frames <= 0)
        return failed(QStringLiteral("holds no sound"));

    // A header may claim more than its bytes can hold (a block said to
    // give more samples than it has room for): never more is played, nor
    // given as the length.
    const qint64 mostFrames = mostSamplesIn(bytes.size()) / info.channels;
    WavSound sound;
    sound.sampleRate = info.samplerate;
    sound.channels = info.channels;
    sound.frames = std::min<qint64>(info.frames, mostFrames);
    sound.encoding = encodingName(info.format & SF_FORMAT_SUBMASK, layout.format);
    sound.cutShort = cutShort;
    if (what == WavRead::Description)
        return {sound, {}};

    // Read as floats, which libsndfile scales alike from every encoding,
    // and made 16-bit here: sound louder than full scale is clipped, not
    // wrapped round into noise (libsndfile reads a float file as 16-bit
    // unscaled, all but silent).
    const qint64 frameBytes = 2 * qint64(info.channels);
    const qint64 wanted = std::min<qint64>(sound.frames, MaxDecodedBytes / frameBytes);
    sound.samples.resize(wanted * frameBytes);
    auto *out = reinterpret_cast<qint16 *>(sound.samples.data());
    std::vector<float> block(size_t(65536) * info.channels);
    qint64 got = 0;
    while (got < wanted) {
        const sf_count_t n = api.readFrames(file, block.data(), std::min<qint64>(wanted - got, 65536));
        if (n <= 0)
            break;
        for (qint64 i = 0; i < n * info.channels; ++i) {
            const float value = std::isnan(block[i]) ? 0.0f : std::clamp(block[i] * 32768.0f, -32768.0f, 32767.0f);
            out[got * info.channels + i] = qint16(std::lrint(value));
        }
        got += n;
    }
    if (got == 0)
        return failed(QStringLiteral("holds no sound"));
    sound.samples.truncate(got * frameBytes);
    sound.frames = got;
    return {sound, {}};
}

} // namespace taltrove::installer
