// The frames between the wizard and the helper that writes for it with
// administrator rights: what one side sends the other reads back whole,
// and anything oversized or malformed is refused before it is used.

#include "files.h"
#include "helper_protocol.h"
#include "scratch_tree.h"

#include <QtEndian>
#include <QtTest>

using namespace taltrove;
using namespace taltrove::installer;
using namespace taltrove::installer::helper;

namespace {

QByteArray le32(quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

QByteArray text(const QByteArray &utf8)
{
    return le32(quint32(utf8.size())) + utf8;
}

// A payload's head: the version and the kind.
QByteArray head(quint8 kind, quint8 version = ProtocolVersion)
{
    return QByteArray(1, char(version)) + QByteArray(1, char(kind));
}

QByteArray noSource()
{
    return text("") + QByteArray(1, '\0');
}

QByteArray payloadOf(const Message &message)
{
    QByteArray frame = encode(message);
    const Frame taken = takeFrame(frame, MaxRequestBytes);
    return taken.payload;
}

Message backupRequest()
{
    Message message;
    message.kind = MessageKind::Backup;
    message.directory = QStringLiteral("C:\\Program Files\\Messenger");
    message.sources = {QStringLiteral("C:\\skin\\a.gif"), {}, {}, {}};
    message.read[0].state = SourceRead::State::Content;
    message.read[0].content = "GIF89a";
    return message;
}

} // namespace

class TestHelperProtocol : public QObject
{
    Q_OBJECT
private slots:
    void refusesMalformed_data();
    void refusesMalformed();
    void framesAreBounded();
    void installThroughFramesKeepsItsSafety();
    void chosenBackupCopiesAreKept();
};

void TestHelperProtocol::refusesMalformed_data()
{
    QTest::addColumn<QByteArray>("payload");

    const QByteArray request = payloadOf(backupRequest());
    QVERIFY(decode(request).message); // the rows below differ from it in one point each

    QTest::newRow("another version") << head(quint8(MessageKind::Finished), ProtocolVersion + 1);
    QTest::newRow("unknown kind") << head(9);
    QTest::newRow("kind zero") << head(0);
    QTest::newRow("cut short") << request.chopped(1);
    QTest::newRow("bytes left over") << request + '\0';
    QTest::newRow("progress over 100") << head(quint8(MessageKind::Progress)) + QByteArray(1, char(101));
    // A file for an item that no text chose, and a chosen item without one.
    QTest::newRow("content without a text")
        << head(quint8(MessageKind::Backup)) + text("C:\\M") + text("") + QByteArray(1, '\1') + text("x")
               + noSource() + noSource() + noSource();
    QTest::newRow("a text without content")
        << head(quint8(MessageKind::Backup)) + text("C:\\M") + text("C:\\a.gif") + QByteArray(1, '\0') + noSource()
               + noSource() + noSource();
    QTest::newRow("source state out of range")
        << head(quint8(MessageKind::Backup)) + text("C:\\M") + text("C:\\a.gif") + QByteArray(1, '\3') + noSource()
               + noSource() + noSource();
    // Sizes are checked before anything is held: a length beyond the
    // bounds is refused whatever follows.
    QTest::newRow("file larger than a skin's largest")
        << head(quint8(MessageKind::Backup)) + text("C:\\M") + text("C:\\a.gif") + QByteArray(1, '\1')
               + le32(quint32(MaxSkinFileBytes + 1));
    QTest::newRow("text longer than any path") << head(quint8(MessageKind::Backup)) + le32(0xFFFFFFFFu);
    QTest::newRow("too many earlier results")
        << head(quint8(MessageKind::Install)) + text("C:\\M") + noSource() + noSource() + noSource() + noSource()
               + le32(MaxSeenSteps + 1);
    // A step: kind, item + 1, path, outcome, reason, seen, five flags.
    const QByteArray flags(5, '\0');
    QTest::newRow("step of no item but the Backup folder's")
        << head(quint8(MessageKind::Step)) + QByteArray(1, char(StepKind::Install)) + QByteArray(1, '\0')
               + text("p") + QByteArray(1, '\0') + text("") + QByteArray(1, '\0') + flags;
    QTest::newRow("step of item 5")
        << head(quint8(MessageKind::Step)) + QByteArray(1, char(StepKind::Install)) + QByteArray(1, '\5')
               + text("p") + QByteArray(1, '\0') + text("") + QByteArray(1, '\0') + flags;
    QTest::newRow("step outcome out of range")
        << head(quint8(MessageKind::Step)) + QByteArray(1, char(StepKind::Install)) + QByteArray(1, '\1')
               + text("p") + QByteArray(1, '\3') + text("") + QByteArray(1, '\0') + flags;
    QTest::newRow("flag neither 0 nor 1")
        << head(quint8(MessageKind::Step)) + QByteArray(1, char(StepKind::Install)) + QByteArray(1, '\1')
               + text("p") + QByteArray(1, '\0') + text("") + QByteArray(1, '\0') + QByteArray(4, '\0') + '\2';
    QTest::newRow("text longer than its bound by a byte")
        << head(quint8(MessageKind::Backup)) + le32(quint32(MaxTextChars) * 3 + 1);
}

void TestHelperProtocol::refusesMalformed()
{
    QFETCH(QByteArray, payload);
    const Decoded decoded = decode(payload);
    QVERIFY2(!decoded.message, "a malformed message was taken");
    QVERIFY(!decoded.error.isEmpty());
}

// A frame's length is judged before its bytes are waited for or held.
void TestHelperProtocol::framesAreBounded()
{
    QByteArray oversized = le32(MaxReplyBytes + 1) + QByteArray(16, 'x');
    QCOMPARE(takeFrame(oversized, MaxReplyBytes).status, Frame::Status::Oversized);
    QByteArray empty = le32(1) + QByteArray(1, char(ProtocolVersion));
    QCOMPARE(takeFrame(empty, MaxReplyBytes).status, Frame::Status::Oversized);

    // Two frames arriving in pieces come out whole, one at a time.
    Message progress;
    progress.kind = MessageKind::Progress;
    progress.percent = 75;
    const QByteArray both = encode(progress) + encode(Message{});
    QByteArray buffer = both.left(5);
    QCOMPARE(takeFrame(buffer, MaxReplyBytes).status, Frame::Status::Incomplete);
    buffer = both;
    Frame first = takeFrame(buffer, MaxReplyBytes);
    QCOMPARE(first.status, Frame::Status::Whole);
    QCOMPARE(decode(first.payload).message->percent, 75);
    Frame second = takeFrame(buffer, MaxReplyBytes);
    QCOMPARE(decode(second.payload).message->kind, MessageKind::Finished);
    QVERIFY(buffer.isEmpty());
}

// The helper's backup and install go through frames both ways: the files
// as read, and what the backup saw at each name, which the install needs to
// replace only that. A messenger file changed after the backup is still
// refused, and every other file arrives byte for byte.
void TestHelperProtocol::installThroughFramesKeepsItsSafety()
{
    testing::MessengerTree scratch;
    const QString directory = scratch.messenger();
    Sources sources;
    for (int i = 0; i < SkinItemCount; ++i)
        sources[size_t(i)] = scratch.skinFile(i);

    const auto roundTrip = [](const Message &message) {
        const Decoded decoded = decode(payloadOf(message));
        if (!decoded.message)
            qFatal("refused: %s", qPrintable(decoded.error));
        return *decoded.message;
    };

    Message backup;
    backup.kind = MessageKind::Backup;
    backup.directory = directory;
    backup.sources = sources;
    backup.read = readSources(sources);
    backup.chosenCopies = chosenBackupCopies(directory, sources);
    const Message backupAsked = roundTrip(backup);
    StepResults seen;
    BackupCurrentSkin(backupAsked.directory, backupAsked.sources, openedSources(backupAsked),
                      backupAsked.chosenCopies, [&](const StepResult &step) {
                          Message reply;
                          reply.kind = MessageKind::Step;
                          reply.step = step;
                          seen.append(roundTrip(reply).step);
                      });
    QCOMPARE(seen.size(), SkinItemCount + 1);
    for (int i = 0; i < SkinItemCount; ++i)
        QCOMPARE(testing::contentOf(scratch.backupFile(i)), testing::messengerContent(i));

    // Someone else's file at the third name after the backup.
    testing::writeFile(scratch.messengerFile(2), "changed since the backup");

    Message install;
    install.kind = MessageKind::Install;
    install.directory = directory;
    install.sources = sources;
    install.read = readSources(sources);
    install.seen = seen;
    const Message installAsked = roundTrip(install);
    QList<int> progress;
    const StepResults results = InstallSkin(
        installAsked.directory, installAsked.sources, openedSources(installAsked),
        [&](int percent) { progress << percent; }, installAsked.seen, {});
    QCOMPARE(progress, (QList<int>{25, 50, 75, 100}));
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(results[i].outcome, i == 2 ? StepOutcome::Failed : StepOutcome::Done);
        QCOMPARE(testing::contentOf(scratch.messengerFile(i)),
                 i == 2 ? QByteArray("changed since the backup") : testing::skinContent(i));
    }
}

// The copies in Backup chosen as the skin (putting a backup back): the
// backup through frames keeps them, as the one that opens them itself does,
// rather than saving the messenger's files over them before the install.
void TestHelperProtocol::chosenBackupCopiesAreKept()
{
    testing::MessengerTree scratch;
    const QString directory = scratch.messenger();
    QVERIFY(QDir().mkdir(scratch.backup()));
    Sources sources;
    for (int i = 0; i < SkinItemCount; ++i) {
        QVERIFY(testing::writeFile(scratch.backupFile(i), "saved " + QByteArray::number(i)));
        sources[size_t(i)] = scratch.backupFile(i);
    }

    Message backup;
    backup.kind = MessageKind::Backup;
    backup.directory = directory;
    backup.sources = sources;
    backup.read = readSources(sources);
    backup.chosenCopies = chosenBackupCopies(directory, sources);
    const Message asked = *decode(payloadOf(backup)).message;
    const StepResults results =
        BackupCurrentSkin(asked.directory, asked.sources, openedSources(asked), asked.chosenCopies, {});
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(results[i + 1].outcome, StepOutcome::NothingToDo);
        QCOMPARE(testing::contentOf(scratch.backupFile(i)), "saved " + QByteArray::number(i));
    }
    QVERIFY(!QFile::exists(scratch.backup() + "/Original"));
}

QTEST_MAIN(TestHelperProtocol)
#include "tst_helper_protocol.moc"
