/*
 * Turns a Message into a length-prefixed byte frame and back, and packs the chosen files'
 * contents, as read in this process, for sending. encode writes the version, the kind and that
 * kind's fields through a Writer, then wraps the payload in a second Writer whose bytes() puts the
 * 4-byte length in front. On the receiving side takeFrame cuts whole frames off a growing buffer,
 * and decode walks the payload with a Reader whose first failure sticks, so later reads yield
 * zeros and only the first error is reported. The field order in encode, writeStep and writeResult
 * must match decode, readStep and readResult exactly, since nothing in the payload names its
 * fields. openedSources turns the SourceRead array a request carries into the OpenedSource values
 * the backup and install take.
 */
#include "helper_protocol.h"

#include "fs_reasons.h"

#include <QtEndian>

namespace taltrove::installer::helper {

namespace {

// Appends little-endian fields to one buffer and never fails, so each bound on the wire is kept
// either by cutting, as text does, or by the callers.
class Writer
{
public:
    void u8(quint8 value) { m_bytes.append(char(value)); }
    void u32(quint32 value)
    {
        char bytes[4];
        qToLittleEndian(value, bytes);
        m_bytes.append(bytes, 4);
    }
    void u64(quint64 value)
    {
        char bytes[8];
        qToLittleEndian(value, bytes);
        m_bytes.append(bytes, 8);
    }
    void bytes(const QByteArray &value)
    {
        u32(quint32(value.size()));
        m_bytes.append(value);
    }
    // A longer string is cut to MaxTextChars UTF-16 units before encoding, so it arrives shortened
    // rather than being refused by Reader::text.
    void text(const QString &value) { bytes(value.left(MaxTextChars).toUtf8()); }
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

// Reads fields off a payload; the first field that does not fit, or that
// holds a value out of its range, fails the whole read.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}

    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    bool atEnd() const { return m_at == m_bytes.size(); }
    // Only the first reason is kept; later faults, often just consequences of the first, do not
    // replace it.
    void fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = why;
    }

    // Once the read has failed, take gives null and these return 0, so callers can read on without
    // checks and test failed() once at the end.
    quint8 u8()
    {
        const char *at = take(1);
        return at ? quint8(*at) : 0;
    }
    quint32 u32()
    {
        const char *at = take(4);
        return at ? qFromLittleEndian<quint32>(at) : 0;
    }
    quint64 u64()
    {
        const char *at = take(8);
        return at ? qFromLittleEndian<quint64>(at) : 0;
    }
    // A value of 0..last.
    quint8 choice(quint8 last, const char *what)
    {
        // A value past `last` fails the read and yields 0, as a short read does: choice(2,
        // "outcome") on byte 5 records "outcome out of range" and returns 0.
        const quint8 value = u8();
        if (value > last)
            fail(QStringLiteral("%1 out of range").arg(QLatin1String(what)));
        return failed() ? 0 : value;
    }
    // Any byte other than 0 or 1 fails the read rather than counting as true.
    bool flag() { return choice(1, "flag") == 1; }
    QByteArray bytes(qint64 limit)
    {
        // The declared size is checked against `limit` before any bytes are taken, so a huge
        // length fails without copying anything; take then checks it against what is left.
        const quint32 size = u32();
        if (failed())
            return {};
        if (size > limit) {
            fail(QStringLiteral("a field is too large"));
            return {};
        }
        const char *at = take(qsizetype(size));
        return at ? QByteArray(at, qsizetype(size)) : QByteArray();
    }
    QString text()
    {
        // UTF-8 takes at most 3 bytes for each UTF-16 code unit.
        const QByteArray utf8 = bytes(qint64(MaxTextChars) * 3);
        QString value = QString::fromUtf8(utf8);
        // The byte bound alone lets through up to 98304 one-byte characters, three times
        // MaxTextChars, so the decoded length is checked as well.
        if (value.size() > MaxTextChars)
            fail(QStringLiteral("a text is too long"));
        return value;
    }

private:
    // Comparing what is left, rather than m_at + size, keeps a large size from overflowing; a size
    // of 0 succeeds and advances nothing.
    const char *take(qsizetype size)
    {
        if (failed())
            return nullptr;
        if (m_bytes.size() - m_at < size) {
            fail(QStringLiteral("the message is cut short"));
            return nullptr;
        }
        const char *at = m_bytes.constData() + m_at;
        m_at += size;
        return at;
    }

    // A reference, so the payload must outlive the Reader, as decode's parameter does.
    const QByteArray &m_bytes;
    qsizetype m_at = 0;
    QString m_error;
};

// Error codes above Other are refused on reading; every value from 0 up to it is accepted as it
// is.
constexpr quint8 LastFsError = quint8(FsError::Other);

void writeResult(Writer &out, const FsResult &result)
{
    out.u8(result.ok);
    out.u8(quint8(result.error));
    out.text(result.reason);
}

FsResult readResult(Reader &in)
{
    FsResult result;
    result.ok = in.flag();
    result.error = FsError(in.choice(LastFsError, "error"));
    result.reason = in.text();
    return result;
}

void writeStep(Writer &out, const StepResult &step)
{
    out.u8(quint8(step.kind));
    // The item travels as item + 1 so the Backup folder's -1 becomes 0 and fits an unsigned byte;
    // item 2 is sent as 3, and readStep subtracts 1 again.
    out.u8(quint8(step.item + 1));
    out.text(step.path);
    out.u8(quint8(step.outcome));
    out.text(step.reason);
    // A presence byte comes first; the Entry's fields follow only when it is set, in the order
    // readStep reads them.
    out.u8(step.seen.has_value());
    if (step.seen) {
        const Entry &entry = *step.seen;
        out.u8(quint8(entry.kind));
        out.text(entry.name);
        out.u8(entry.readOnly);
        writeResult(out, entry.problem);
        out.u64(entry.stamp.volume);
        out.u64(entry.stamp.index);
        // size and modified are signed and travel as their 64-bit patterns, cast back to qint64
        // when read.
        out.u64(quint64(entry.stamp.size));
        out.u64(quint64(entry.stamp.modified));
    }
    out.u8(step.original);
    out.u8(step.alreadyInPlace);
    out.u8(step.noBackupFolder);
    out.u8(step.sourceRefused);
    out.u8(step.helperStopped);
}

StepResult readStep(Reader &in)
{
    // Value-initialised so fields left unread after a failure stay zero; decode discards the whole
    // message then anyway.
    StepResult step{};
    step.kind = StepKind(in.choice(quint8(StepKind::Restore), "step kind"));
    // choice allows 0..SkinItemCount, so the item comes out as -1 up to SkinItemCount - 1.
    step.item = int(in.choice(SkinItemCount, "item")) - 1;
    // Only the Backup folder's step names no item.
    if (!in.failed() && (step.kind == StepKind::BackupFolder) != (step.item == -1))
        in.fail(QStringLiteral("item out of range"));
    step.path = in.text();
    step.outcome = StepOutcome(in.choice(quint8(StepOutcome::Failed), "outcome"));
    step.reason = in.text();
    if (in.flag()) {
        Entry entry;
        entry.kind = EntryKind(in.choice(quint8(EntryKind::Other), "entry kind"));
        entry.name = in.text();
        entry.readOnly = in.flag();
        entry.problem = readResult(in);
        entry.stamp.volume = in.u64();
        entry.stamp.index = in.u64();
        entry.stamp.size = qint64(in.u64());
        entry.stamp.modified = qint64(in.u64());
        step.seen = entry;
    }
    step.original = in.flag();
    step.alreadyInPlace = in.flag();
    step.noBackupFolder = in.flag();
    step.sourceRefused = in.flag();
    step.helperStopped = in.flag();
    return step;
}

} // namespace

QByteArray encode(const Message &message)
{
    Writer out;
    // The payload is built whole first; its size is known only once every field is written.
    out.u8(ProtocolVersion);
    out.u8(quint8(message.kind));
    switch (message.kind) {
    case MessageKind::Backup:
    case MessageKind::Install:
        out.text(message.directory);
        for (int i = 0; i < SkinItemCount; ++i) {
            const SourceRead &read = message.read[size_t(i)];
            out.text(message.sources[size_t(i)]);
            // Per item: its text, a state byte, then the content for Content, a failure result for
            // Failed, and nothing for None.
            out.u8(quint8(read.state));
            if (read.state == SourceRead::State::Content)
                out.bytes(read.content);
            else if (read.state == SourceRead::State::Failed)
                writeResult(out, FsResult::failure(read.error, read.reason));
        }
        if (message.kind == MessageKind::Backup) {
            // Bit i is set when item i's copy in Backup is a chosen file: items 0 and 2 give
            // 0b101, 5. The mask fits one byte only while SkinItemCount is at most 8.
            quint8 mask = 0;
            for (int i = 0; i < SkinItemCount; ++i)
                mask |= quint8(message.chosenCopies[size_t(i)] ? 1 << i : 0);
            out.u8(mask);
        }
        if (message.kind == MessageKind::Install) {
            // Only the last MaxSeenSteps results are sent: of 300, those from index 44 on. install
            // keeps the last result seen for each item, so the latest ones matter most.
            const qsizetype count = std::min<qsizetype>(message.seen.size(), MaxSeenSteps);
            out.u32(quint32(count));
            for (qsizetype i = message.seen.size() - count; i < message.seen.size(); ++i)
                writeStep(out, message.seen[i]);
        }
        break;
    case MessageKind::Step:
        writeStep(out, message.step);
        break;
    case MessageKind::Progress:
        out.u8(quint8(message.percent));
        break;
    case MessageKind::Finished:
        break;
    }
    const QByteArray payload = out.take();
    Writer frame;
    frame.bytes(payload);
    return frame.take();
}

std::optional<quint32> payloadLength(const char header[4], quint32 limit)
{
    const quint32 length = qFromLittleEndian<quint32>(header);
    // A version and a kind at the least.
    if (length < 2 || length > limit)
        return std::nullopt;
    return length;
}

// With fewer than 4 bytes, or a payload not yet all there, the result is Incomplete and the buffer
// is untouched: header 10 with 7 bytes after it waits, with 10 it yields the payload and empties
// the buffer. An Oversized header is not consumed either, so each later call on that buffer gives
// Oversized again.
Frame takeFrame(QByteArray &buffer, quint32 limit)
{
    Frame frame;
    if (buffer.size() < 4)
        return frame;
    const std::optional<quint32> length = payloadLength(buffer.constData(), limit);
    if (!length) {
        frame.status = Frame::Status::Oversized;
        return frame;
    }
    if (buffer.size() - 4 < qsizetype(*length))
        return frame;
    frame.status = Frame::Status::Whole;
    frame.payload = buffer.mid(4, qsizetype(*length));
    buffer.remove(0, 4 + qsizetype(*length));
    return frame;
}

Decoded decode(const QByteArray &payload)
{
    Reader in(payload);
    const quint8 version = in.u8();
    // The version is checked before anything else, so a message of another version is named as
    // such rather than as malformed fields.
    if (!in.failed() && version != ProtocolVersion)
        return {std::nullopt, QStringLiteral("the message is of another version (%1)").arg(version)};
    const quint8 kind = in.u8();
    // Only the kinds from Backup (1) to Finished (5) are read on; 0 or 6 is refused here.
    if (!in.failed() && (kind < quint8(MessageKind::Backup) || kind > quint8(MessageKind::Finished)))
        return {std::nullopt, QStringLiteral("unknown message kind %1").arg(kind)};
    Message message;
    message.kind = MessageKind(kind);
    switch (message.kind) {
    case MessageKind::Backup:
    case MessageKind::Install:
        message.directory = in.text();
        for (int i = 0; i < SkinItemCount; ++i) {
            SourceRead &read = message.read[size_t(i)];
            message.sources[size_t(i)] = in.text();
            read.state = SourceRead::State(in.choice(quint8(SourceRead::State::Failed), "source state"));
            if (read.state == SourceRead::State::Content) {
                read.content = in.bytes(MaxSkinFileBytes);
            } else if (read.state == SourceRead::State::Failed) {
                const FsResult result = readResult(in);
                read.error = result.error;
                read.reason = result.reason;
            }
            // A file for an item no text chose, or none for one it did,
            // would install what the user did not mean.
            if (!in.failed() && message.sources[size_t(i)].isEmpty() != (read.state == SourceRead::State::None))
                in.fail(QStringLiteral("a source does not match its text"));
        }
        if (message.kind == MessageKind::Backup) {
            // With four items the mask must be 0..15, so a bit for an item that does not exist
            // fails the read.
            const quint8 mask = in.choice((1 << SkinItemCount) - 1, "chosen copies");
            for (int i = 0; i < SkinItemCount; ++i)
                message.chosenCopies[size_t(i)] = (mask >> i) & 1;
        }
        if (message.kind == MessageKind::Install) {
            // The count is checked before the loop, and the loop stops at the first failure, so a
            // false count cannot make it read far.
            const quint32 count = in.u32();
            if (count > quint32(MaxSeenSteps))
                in.fail(QStringLiteral("too many earlier results"));
            for (quint32 i = 0; i < count && !in.failed(); ++i)
                message.seen.append(readStep(in));
        }
        break;
    case MessageKind::Step:
        message.step = readStep(in);
        break;
    case MessageKind::Progress:
        message.percent = in.choice(100, "percentage");
        break;
    case MessageKind::Finished:
        break;
    }
    // Bytes after the last field fail the message even when every field read was valid.
    if (!in.failed() && !in.atEnd())
        in.fail(QStringLiteral("the message has bytes left over"));
    if (in.failed())
        return {std::nullopt, in.error()};
    return {std::move(message), {}};
}

std::array<SourceRead, SkinItemCount> readSources(const Sources &sources)
{
    std::array<SourceRead, SkinItemCount> read;
    const std::vector<OpenedSource> opened = openSources(
        QStringList(sources.begin(), sources.end()),
        [](const QString &text, FsResult *result) { return InputFile::open(text, result); });
    for (int i = 0; i < SkinItemCount; ++i) {
        SourceRead &item = read[size_t(i)];
        const OpenedSource &source = opened[size_t(i)];
        // An item with no text keeps the default None state, whatever openSources gave for it.
        if (sources[size_t(i)].isEmpty())
            continue;
        FsResult result = source.result;
        if (result.ok) {
            // Asking for one byte past the limit shows a too-large file without reading all of it.
            item.content = source.input.read(MaxSkinFileBytes + 1, &result);
            if (result.ok && item.content.size() > MaxSkinFileBytes) {
                result = FsResult::failure(FsError::SourceRefused,
                                           QStringLiteral("%1 is larger than %2 MB, the most a skin's file may be")
                                               .arg(quoted(displayPath(sources[size_t(i)])))
                                               .arg(MaxSkinFileBytes >> 20));
            }
        }
        if (result.ok) {
            item.state = SourceRead::State::Content;
        } else {
            item.state = SourceRead::State::Failed;
            // A failed item carries no partial bytes, since encode writes no content for Failed.
            item.content.clear();
            item.error = result.error;
            item.reason = result.reason;
        }
    }
    return read;
}

std::vector<OpenedSource> openedSources(const Message &request)
{
    std::vector<OpenedSource> opened(SkinItemCount);
    for (int i = 0; i < SkinItemCount; ++i) {
        const SourceRead &read = request.read[size_t(i)];
        OpenedSource &source = opened[size_t(i)];
        // None leaves the default OpenedSource; Content wraps the bytes under the item's text;
        // Failed rebuilds the reader's failure, so the backup and install report its reason.
        if (read.state == SourceRead::State::Content)
            source.input = InputFile::fromContent(read.content, request.sources[size_t(i)]);
        else if (read.state == SourceRead::State::Failed)
            source.result = FsResult::failure(read.error, read.reason);
    }
    return opened;
}

} // namespace taltrove::installer::helper
