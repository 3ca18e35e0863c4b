// The helper serves only the wizard that started it: a pipe whose server is
// not its parent gets nothing written for it, whatever it asks.

#include "files.h"
#include "helper_protocol.h"
#include "scratch_tree.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <windows.h>

using namespace taltrove;
using namespace taltrove::installer;
using namespace taltrove::testing;

namespace {

// This test's end of a helper's pipe, named as the wizard names it.
class PipeServer
{
public:
    PipeServer()
    {
        name = QStringLiteral("\\\\.\\pipe\\taltrove-elevate-");
        // Four random 32-bit values, each padded to eight lower-case hex digits, give 32 hex
        // digits after the prefix; the command-line test's rows build their wrong names against
        // this same shape.
        for (int i = 0; i < 4; ++i)
            name += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        // FILE_FLAG_FIRST_PIPE_INSTANCE with a limit of one instance makes creation fail if the
        // name already exists, so the helper can only reach this server; failure yields
        // INVALID_HANDLE_VALUE, which the test checks before starting the helper.
        pipe = ::CreateNamedPipeW(reinterpret_cast<LPCWSTR>(name.utf16()),
                                  PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
        // Manual-reset and unsignalled: it stays set once an operation completes, so io() resets
        // it before each operation, and finish() waits on it.
        event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~PipeServer()
    {
        ::CloseHandle(pipe);
        ::CloseHandle(event);
    }

    bool connect()
    {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        // An overlapped connect normally returns false; ERROR_PIPE_CONNECTED means the helper
        // opened the pipe before this call, so there is nothing to wait for; otherwise completion
        // is awaited in finish().
        if (::ConnectNamedPipe(pipe, &overlapped) || ::GetLastError() == ERROR_PIPE_CONNECTED)
            return true;
        return finish(overlapped, nullptr);
    }

    // Repeats until all size bytes have moved, since a pipe read or write may move fewer; for
    // example, a 10-byte read that gets 4 then 6 takes two passes. A completed transfer of zero
    // bytes counts as failure, so a closed pipe cannot loop forever.
    bool io(bool write, char *data, DWORD size)
    {
        while (size > 0) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = event;
            ::ResetEvent(event);
            DWORD done = 0;
            const BOOL ok = write ? ::WriteFile(pipe, data, size, nullptr, &overlapped)
                                  : ::ReadFile(pipe, data, size, nullptr, &overlapped);
            if (!ok && ::GetLastError() != ERROR_IO_PENDING)
                return false;
            if (!finish(overlapped, &done) || done == 0)
                return false;
            data += done;
            size -= done;
        }
        return true;
    }

    std::optional<helper::Message> receive()
    {
        char header[4];
        if (!io(false, header, 4))
            return std::nullopt;
        // The four header bytes give the payload's length, and a length above MaxReplyBytes is
        // refused before anything is allocated for it.
        const std::optional<quint32> length = helper::payloadLength(header, helper::MaxReplyBytes);
        if (!length)
            return std::nullopt;
        QByteArray payload(qsizetype(*length), Qt::Uninitialized);
        if (!io(false, payload.data(), DWORD(payload.size())))
            return std::nullopt;
        // Only the decoded message is returned; the decode result's other members are dropped
        // here.
        return helper::decode(payload).message;
    }

    QString name;
    HANDLE pipe = nullptr;
    HANDLE event = nullptr;

private:
    // Waits up to two minutes for the pending operation; on a timeout the operation is cancelled
    // so it cannot complete later into a stack OVERLAPPED that no longer exists. A null done
    // discards the byte count, as connect() needs.
    bool finish(OVERLAPPED &overlapped, DWORD *done)
    {
        if (::WaitForSingleObject(event, 120000) != WAIT_OBJECT_0) {
            ::CancelIoEx(pipe, &overlapped);
            return false;
        }
        DWORD ignored = 0;
        return ::GetOverlappedResult(pipe, &overlapped, done ? done : &ignored, TRUE) != 0;
    }
};

} // namespace

class TestElevationHelper : public QObject
{
    Q_OBJECT
private slots:
    void servesOnlyItsParent_data();
    void servesOnlyItsParent();
    void noOptionOfTheCommandLine_data();
    void noOptionOfTheCommandLine();
};

void TestElevationHelper::servesOnlyItsParent_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("served");
    // The case the others are measured against: this process made the pipe
    // and started the helper.
    QTest::newRow("started by the pipe's server") << "direct" << true;
    // cmd.exe becomes the helper's parent, so the pipe's server is no longer the process that
    // started it.
    QTest::newRow("started by another process") << "through cmd" << false;
    // The helper is started directly, but it is given an id other than this process's.
    QTest::newRow("told of another wizard") << "other id" << false;
}

void TestElevationHelper::servesOnlyItsParent()
{
    QFETCH(QString, how);
    QFETCH(bool, served);
    MessengerTree scratch;
    const ScratchTree::Snapshot before = scratch.snapshot();
    PipeServer server;
    QVERIFY(server.pipe != INVALID_HANDLE_VALUE);

    const QString program = QDir::toNativeSeparators(QStringLiteral(TALTROVE_EXE));
    const DWORD self = ::GetCurrentProcessId();
    // self + 4 is simply some id other than this process's, for the "other id" row.
    const QString wizard = QString::number(how == "other id" ? self + 4 : self);
    QProcess helperProcess;
    if (how == "through cmd")
        helperProcess.start(QStringLiteral("cmd.exe"), {"/c", program, "--elevated-helper", server.name, wizard});
    else
        helperProcess.start(program, {"--elevated-helper", server.name, wizard});
    QVERIFY(helperProcess.waitForStarted());
    QVERIFY2(server.connect(), "the helper never opened the pipe");

    // A backup that would make the Backup folder and save a copy.
    helper::Message request;
    request.kind = helper::MessageKind::Backup;
    request.directory = scratch.messenger();
    // One real source and three empty ones; readSources then reads what the request will carry.
    request.sources = {scratch.skinText(0), {}, {}, {}};
    request.read = helper::readSources(request.sources);
    QByteArray frame = helper::encode(request);
    const bool sent = server.io(true, frame.data(), DWORD(frame.size()));
    QList<helper::MessageKind> replies;
    // Replies are collected until Finished arrives or a read fails; a refused helper writes
    // nothing, so the first receive fails and the list stays empty.
    while (sent) {
        const std::optional<helper::Message> reply = server.receive();
        if (!reply)
            break;
        replies << reply->kind;
        if (reply->kind == helper::MessageKind::Finished)
            break;
    }
    ::DisconnectNamedPipe(server.pipe); // the wizard is done: the helper ends
    // Waits until disconnecting the pipe lets the helper exit, so its exit code is final before it
    // is compared.
    QVERIFY(helperProcess.waitForFinished(120000));
    if (served) {
        QCOMPARE(replies.size(), SkinItemCount + 2); // five steps, then the end
        QCOMPARE(replies.last(), helper::MessageKind::Finished);
        QCOMPARE(helperProcess.exitCode(), 0);
        QCOMPARE(contentOf(scratch.backupFile(0)), messengerContent(0));
    } else {
        // A refused request must leave no reply, exit code 1 and no change anywhere in the scratch
        // tree compared with the snapshot taken before the pipe existed.
        QCOMPARE(replies, QList<helper::MessageKind>());
        QCOMPARE(helperProcess.exitCode(), 1);
        QCOMPARE(ScratchTree::changes(before, scratch.snapshot()), QStringList());
    }
}

void TestElevationHelper::noOptionOfTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QString pid = QString::number(::GetCurrentProcessId());
    const QString name = QStringLiteral("\\\\.\\pipe\\taltrove-elevate-0123456789abcdef0123456789abcdef");
    QTest::newRow("alone") << QStringList{"--elevated-helper"};
    QTest::newRow("another pipe") << QStringList{"--elevated-helper", "\\\\.\\pipe\\someone-else", pid};
    QTest::newRow("a file for a pipe") << QStringList{"--elevated-helper", "C:\\Windows\\win.ini", pid};
    // Dropping the last character leaves 31 hex digits.
    QTest::newRow("a short name") << QStringList{"--elevated-helper", name.chopped(1), pid};
    // The prefix is kept and only the 32 hex digits are upper-cased, which the server's lower-case
    // naming never produces.
    QTest::newRow("upper-case digits")
        << QStringList{"--elevated-helper", name.chopped(32) + name.right(32).toUpper(), pid};
    QTest::newRow("no process") << QStringList{"--elevated-helper", name, "0"};
    QTest::newRow("a process that is no number") << QStringList{"--elevated-helper", name, "12ab"};
    QTest::newRow("one more argument") << QStringList{"--elevated-helper", name, pid, "--restore"};
}

// Anything but the pipe's name and a process id is refused as the command
// line refuses an unknown option.
void TestElevationHelper::noOptionOfTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QProcess program;
    program.start(QDir::toNativeSeparators(QStringLiteral(TALTROVE_EXE)), arguments);
    QVERIFY(program.waitForFinished(120000));
    // Exit code 2 and the unknown-option message are expected for every row, so a malformed helper
    // call looks no different from an option the program lacks.
    QCOMPARE(program.exitCode(), 2);
    QVERIFY2(program.readAllStandardError().contains("Unknown option 'elevated-helper'"), "not refused as an option");
}

QTEST_MAIN(TestElevationHelper)
#include "tst_elevation_helper.moc"
