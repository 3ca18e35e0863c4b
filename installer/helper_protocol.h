#pragma once

// The messages between the wizard and the copy of this program that writes
// for it with administrator rights (the helper), over a pipe: each a frame
// of a 4-byte little-endian length, then that many bytes: the protocol's
// version, the message's kind and its fields. Every size is bounded and
// every field checked; a frame that is oversized, cut short, of another
// version or with anything left over is refused whole. Paths and names in
// it are only ever text for the steps and their messages: the helper opens
// nothing but the messenger's folder it is given.

#include "archive_reader.h"
#include "skin_installer.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace taltrove::installer::helper {

inline constexpr quint8 ProtocolVersion = 1;

// The most a frame may hold: a request carries the four chosen files, each
// at most a skin's largest file, and their names; a reply one step.
inline constexpr quint32 MaxRequestBytes = quint32(4 * MaxSkinFileBytes + (qint64(1) << 20));
inline constexpr quint32 MaxReplyBytes = quint32(1) << 20;
// The most characters any text in a frame may have.
inline constexpr int MaxTextChars = 32768;
// The most earlier results an install request may carry.
inline constexpr int MaxSeenSteps = 256;

enum class MessageKind : quint8 {
    // wizard -> helper
    Backup = 1,
    Install = 2,
    // helper -> wizard
    Step = 3,     // one step's result, as soon as it is known
    Progress = 4, // the install's percentage after an item
    Finished = 5, // the backup or install has run to its end
};

// One chosen file as the wizard read it.
struct SourceRead {
    enum class State : quint8 { None = 0, Content = 1, Failed = 2 };
    State state = State::None; // None: no file was chosen for the item
    QByteArray content;        // Content
    FsError error = FsError::None; // Failed: why it could not be had
    QString reason;
};

struct Message {
    MessageKind kind = MessageKind::Finished;
    // Backup and Install: the messenger's folder, the chosen files' texts
    // (for messages) and what was read from them.
    QString directory;
    Sources sources;
    std::array<SourceRead, SkinItemCount> read;
    ChosenCopies chosenCopies{}; // Backup: the copies in Backup that are chosen files
    StepResults seen; // Install: what the backup and earlier tries saw
    StepResult step{};  // Step
    int percent = 0;    // Progress: 0..100
};

// The whole frame, length first.
QByteArray encode(const Message &message);

// Takes the first whole frame off the front of `buffer`.
struct Frame {
    enum class Status { Incomplete, Whole, Oversized };
    Status status = Status::Incomplete;
    QByteArray payload; // Whole: the bytes after the length
};
Frame takeFrame(QByteArray &buffer, quint32 limit);

// The payload's length from a frame's first four bytes; nothing when it is
// beyond `limit` or too short to be a message.
std::optional<quint32> payloadLength(const char header[4], quint32 limit);

// A payload read back, or why it is refused.
struct Decoded {
    std::optional<Message> message;
    QString error;
};
Decoded decode(const QByteArray &payload);

// Reads the chosen files in this process, in the user's own right: each
// text once, an archive's entries whole and checked. A file larger than a
// skin's largest is refused.
std::array<SourceRead, SkinItemCount> readSources(const Sources &sources);

// The read files as the backup and install take them.
std::vector<OpenedSource> openedSources(const Message &request);

} // namespace taltrove::installer::helper
