#include "skin_preview.h"

#include "platform.h"
#include "skin_source.h"
#include "step_report.h"
#include "wav_sound.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace taltrove::shell {

namespace {

constexpr int TipSide = 200; // pixels the tooltip's picture fits in

// The most a tooltip decodes a picture into: 256 MB of 32-bit pixels, a
// picture of 8192 x 8192, some 30 screens. A GIF is always decoded whole
// before it is scaled down (the format has no smaller reading), so beyond
// this the tip gives the picture's size and shows nothing.
constexpr qint64 MaxDecodedBytes = qint64(256) << 20;
// The most of a file a tooltip reads and holds at once. Only a GIF's first
// picture is shown, and it comes first in the file; a picture within the
// size above takes at most 1.5 bytes a pixel (12-bit codes) and far less
// unless it is noise. A larger file, such as a long animation, still shows
// when its first picture lies within this much; else the tip gives the
// picture's size.
constexpr qint64 MaxPictureBytes = qint64(64) << 20;

// Qt refuses to decode a picture over its allocation limit (128 MB unless
// set), a limit of the whole program rather than of one reader: raised for
// one read to what that read needs, and put back after it.
class AllocationLimitRaised
{
public:
    explicit AllocationLimitRaised(qint64 bytes)
        : m_before(QImageReader::allocationLimit())
    {
        const qint64 needed = (bytes >> 20) + 1;
        if (m_before != 0 && m_before < needed)
            QImageReader::setAllocationLimit(int(needed));
    }
    ~AllocationLimitRaised() { QImageReader::setAllocationLimit(m_before); }
    AllocationLimitRaised(const AllocationLimitRaised &) = delete;
    AllocationLimitRaised &operator=(const AllocationLimitRaised &) = delete;

private:
    int m_before;
};

// A sentence as a tooltip shows it, whatever it holds: a name in it is
// never taken for markup, and a line break in a name shows as \n.
QString plainTip(const QString &text)
{
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
        .arg(installer::escapedForLine(text).toHtmlEscaped());
}

// A reason from the file layer without its leading "Cannot read "...": ",
// in lower case, to follow "cannot be read:".
QString readFailure(const QString &reason, const QString &text)
{
    QString why = reason;
    const QString prefix = QStringLiteral("Cannot read \"%1\": ").arg(installer::displayPath(text));
    if (why.startsWith(prefix))
        why = why.mid(prefix.size());
    if (why.size() >= 2 && why[0].isUpper() && why[1].isLower())
        why[0] = why[0].toLower();
    return why;
}

// The sound a box names, read whole and let go before it is looked at;
// or why there is none, after the file's name (and its archive's, for an
// entry of one).
installer::WavResult readSound(const QString &text, QString *name, installer::WavRead what)
{
    const installer::SplitPath split = installer::splitPath(text);
    *name = split.name.isEmpty() ? text : split.name;
    if (const installer::SourceName source = installer::sourceName(text); !source.entry.isEmpty())
        *name = QStringLiteral("%1 in %2").arg(*name, installer::splitPath(source.file).name);
    installer::FsResult result;
    QByteArray content;
    {
        // A file, or an entry of an archive, as the install would read it:
        // an entry of a big solid archive may take seconds the first time.
        const BusyCursor busy;
        const installer::InputFile file = installer::openSource(text, &result);
        if (result.ok)
            content = file.read(installer::MaxSoundBytes + 1, &result);
    }
    if (!result.ok)
        return {std::nullopt, QStringLiteral("cannot be read: %1").arg(readFailure(result.reason, text))};
    if (content.size() > installer::MaxSoundBytes)
        return {std::nullopt,
                QStringLiteral("cannot be read: it is larger than %1 MB").arg(installer::MaxSoundBytes >> 20)};
    return installer::decodeWav(content, what);
}
} // namespace

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

const QKeySequence &playKey()
{
    static const QKeySequence key(Qt::CTRL | Qt::Key_P);
    return key;
}

QString pictureTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    const installer::SplitPath split = installer::splitPath(text);
    const QString name = split.name.isEmpty() ? text : split.name;

    installer::FsResult result;
    QByteArray content;
    {
        const BusyCursor busy;
        const installer::InputFile file = installer::openSource(text, &result);
        if (result.ok)
            content = file.read(MaxPictureBytes + 1, &result);
    } // closed here, before the picture is even looked at
    if (!result.ok)
        return plainTip(QStringLiteral("%1 cannot be read: %2").arg(name, readFailure(result.reason, text)));
    const bool whole = content.size() <= MaxPictureBytes;

    // The messenger shows a GIF, whatever the name says; the content tells.
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format != "gif") {
        const QString found = format.isEmpty() ? QStringLiteral("is not a GIF")
                                               : QStringLiteral("is a %1").arg(QString::fromLatin1(format.toUpper()));
        return plainTip(QStringLiteral("%1 is not a picture: its content %2").arg(name, found));
    }
    buffer.seek(0);
    QImageReader reader(&buffer, "gif");
    const auto tooLarge = [&name](QSize size) {
        return plainTip(QStringLiteral("%1 is a picture of %2 x %3 pixels, too large to show here")
                            .arg(name)
                            .arg(size.width())
                            .arg(size.height()));
    };
    // The size is in the header: known before anything is decoded. Qt
    // finds it at the first picture, which a file cut short may not hold;
    // the screen's size at the very start is then the picture's.
    QSize size = reader.size();
    if (size.isEmpty() && !whole) {
        const auto byte = [&content](int at) { return int(uchar(content.at(at))); };
        size = QSize(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
    }
    QSize shownSize = size;
    if (size.width() > TipSide || size.height() > TipSide)
        shownSize = size.scaled(TipSide, TipSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QSize decoded = reader.supportsOption(QImageIOHandler::ScaledSize) ? shownSize : size;
    if (!size.isEmpty() && qint64(decoded.width()) * decoded.height() * 4 > MaxDecodedBytes)
        return tooLarge(size);

    // Read at the size shown where the format can; otherwise read whole and
    // scaled after.
    if (!size.isEmpty())
        reader.setScaledSize(shownSize);
    QImage shown;
    {
        const AllocationLimitRaised limit(qint64(decoded.width()) * decoded.height() * 4);
        shown = reader.read();
    }
    if (shown.isNull()) {
        if (!size.isEmpty() && !whole) {
            return plainTip(QStringLiteral("%1 is a picture of %2 x %3 pixels, but its file is too large to show here")
                                .arg(name)
                                .arg(size.width())
                                .arg(size.height()));
        }
        return plainTip(QStringLiteral("%1 is not a picture: %2").arg(name, readFailure(reader.errorString(), text)));
    }

    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    shown.save(&pngBuffer, "PNG");
    return QStringLiteral("<p><img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\"></p>"
                          "<p>%4 x %5 pixels</p>")
        .arg(QString::fromLatin1(png.toBase64()))
        .arg(shown.width())
        .arg(shown.height())
        .arg(size.isEmpty() ? shown.width() : size.width())
        .arg(size.isEmpty() ? shown.height() : size.height());
}

QString soundTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString name;
    const installer::WavResult wav = readSound(text, &name, installer::WavRead::Description);
    if (!wav.sound)
        return plainTip(name + u' ' + wav.problem);
    const installer::WavSound &sound = *wav.sound;
    const QString channels = sound.channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo");
    const QString cutShort = sound.cutShort.isEmpty() ? QString() : QStringLiteral("; it is cut short: ") + sound.cutShort;
    return plainTip(QStringLiteral("%1: %2 seconds, %3 Hz, %4, %5%6.")
                        .arg(name, QString::number(double(sound.milliseconds()) / 1000, 'f', 2))
                        .arg(sound.sampleRate)
                        .arg(channels, sound.encoding, cutShort))
        + plainTip(QStringLiteral("Press %1 here, or right-click and choose Play, to hear it; %1 again stops it.")
                       .arg(playKey().toString(QKeySequence::NativeText)));
}

bool SoundPlayer::isPlaying(int item) const
{
    return m_playing == item && m_clock.isValid() && m_clock.elapsed() < m_length;
}

void SoundPlayer::stop()
{
    if (m_playing < 0)
        return; // nothing was started: the sound system is not even reached
    m_playing = -1;
    stopSound();
}

QString SoundPlayer::play(int item, const QString &text)
{
    stop();
    if (text.isEmpty())
        return {};
    QString name;
    const installer::WavResult wav = readSound(text, &name, installer::WavRead::Samples);
    QString why = wav.problem;
    if (wav.sound) {
        // Decoded, whatever the file's encoding, into what every output
        // takes: the same path on every system.
        const installer::WavSound &sound = *wav.sound;
        const QString cannot = playSound({sound.samples, sound.sampleRate, sound.channels, 16});
        if (cannot.isEmpty()) {
            m_playing = item;
            m_length = sound.milliseconds();
            m_clock.start();
            return {};
        }
        why = QStringLiteral("cannot be played: %1").arg(cannot);
    }
    return name + u' ' + why;
}

} // namespace taltrove::shell
