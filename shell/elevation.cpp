#include "elevation.h"

#include "helper_protocol.h"
#include "platform.h"
#include "skin_item.h"
#include "step_messages.h"
#include "step_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include <tlhelp32.h>
#endif

namespace taltrove::shell {

using namespace installer;
using installer::helper::Message;
using installer::helper::MessageKind;

namespace {

HelperLauncher &launcherSeam()
{
    static HelperLauncher launcher;
    return launcher;
}

QString &programSeam()
{
    static QString program;
    return program;
}

QString quotedFolder(const QString &directory)
{
    return u'"' + shortPath(escapedForLine(displayPath(directory))) + u'"';
}

} // namespace

QString declinedMessage(const QString &directory)
{
    return QStringLiteral("Nothing was changed: Windows did not give administrator rights to change files in "
                          "%1.\n\nPress Next to be asked again, or choose another folder on the Directory page.")
        .arg(quotedFolder(directory));
}

void setHelperLauncher(HelperLauncher launcher)
{
    launcherSeam() = std::move(launcher);
}

void setHelperProgram(const QString &program)
{
    programSeam() = program;
}

#ifdef Q_OS_WIN

namespace {

const char HelperArgument[] = "--elevated-helper";

// The steps a backup or an install reports, in order: those after the
// ones a stopped helper sent are failed, marked as never tried.
StepResults completed(StepResults results, MessageKind kind, const QString &directory,
                      const ProgressCallback &progress)
{
    const bool backup = kind == MessageKind::Backup;
    const int expected = backup ? SkinItemCount + 1 : SkinItemCount;
    const QString reason = QStringLiteral("the helper that had administrator rights stopped before this step");
    for (qsizetype at = results.size(); at < expected; ++at) {
        StepResult step{};
        if (backup) {
            step.kind = at == 0 ? StepKind::BackupFolder : StepKind::Backup;
            step.item = int(at) - 1;
            step.path = displayPath(at == 0 ? backupFolderPath(directory) : backupPath(directory, step.item));
        } else {
            step.kind = StepKind::Install;
            step.item = int(at);
            step.path = displayPath(targetPath(directory, step.item));
        }
        step.outcome = StepOutcome::Failed;
        step.reason = reason;
        step.helperStopped = true;
        results.append(step);
        // The bar reads as finished however the install ended, as it
        // does for failures of its own.
        if (!backup && progress)
            progress(25 * (step.item + 1));
    }
    return results;
}

// A handle closed when it goes.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { reset(); }
    void reset(HANDLE handle = nullptr)
    {
        if (h)
            ::CloseHandle(h);
        h = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }
    explicit operator bool() const { return h != nullptr; }
};

QString systemText(DWORD error)
{
    return qt_error_string(int(error));
}

// The pipe's name: the prefix and 128 random bits, so that no one who
// could not see the helper's command line can guess it and be there first.
const QString PipePrefix = QStringLiteral("\\\\.\\pipe\\taltrove-elevate-");

bool isPipeName(const QString &name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(PipePrefix) + QStringLiteral("[0-9a-f]{32}")));
    return pattern.match(name).hasMatch();
}

// Security attributes that open the pipe to this user and to the
// Administrators only: the helper is this user elevated, or, when another
// person gave the consent, an administrator.
class PipeSecurity
{
public:
    PipeSecurity()
    {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<char> buffer(size);
        LPWSTR sid = nullptr;
        if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)
            && ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &sid)) {
            const QString sddl = QStringLiteral("D:P(A;;GA;;;%1)(A;;GA;;;BA)").arg(QString::fromWCharArray(sid));
            ::LocalFree(sid);
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(reinterpret_cast<LPCWSTR>(sddl.utf16()),
                                                                   SDDL_REVISION_1, &m_descriptor, nullptr);
        }
        ::CloseHandle(token);
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = m_descriptor;
        m_attributes.bInheritHandle = FALSE;
    }
    ~PipeSecurity()
    {
        if (m_descriptor)
            ::LocalFree(m_descriptor);
    }
    SECURITY_ATTRIBUTES *attributes() { return m_descriptor ? &m_attributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

} // namespace

bool launchWithRunas(QWidget *page, const HelperLaunch &launch, void **process, unsigned long *error)
{
    const std::wstring program = QDir::toNativeSeparators(launch.program).toStdWString();
    const std::wstring parameters = launch.parameters.toStdWString();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    // The consent prompt belongs to the page that asked for it. Only the
    // Windows platform's windows are the system's.
    if (page && QGuiApplication::platformName() == QLatin1String("windows"))
        info.hwnd = reinterpret_cast<HWND>(page->window()->winId());
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&info)) {
        *error = ::GetLastError();
        return false;
    }
    if (!info.hProcess) {
        *error = ERROR_INVALID_HANDLE;
        return false;
    }
    *process = info.hProcess;
    return true;
}

namespace {

// The wizard's end of the pipe, and the helper's process.
class Connection
{
public:
    QString directory;
    Handle pipe;
    Handle process;
    Handle event; // for each overlapped transfer

    bool alive() const { return pipe && process && ::WaitForSingleObject(process.h, 0) == WAIT_TIMEOUT; }
    // Started for `folder`, whether it still runs or not: one that has
    // stopped is told of as such, never replaced by writing here.
    bool serves(const QString &folder) const { return pipe && process && directory == folder; }

    // Waits for an overlapped call on the pipe. A helper that ends meanwhile
    // is noticed: what it wrote before it ended can still be read, after
    // which its end breaks the pipe.
    bool finish(OVERLAPPED &overlapped, DWORD *done)
    {
        const HANDLE waits[] = {overlapped.hEvent, process.h};
        const DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (which != WAIT_OBJECT_0
            && ::WaitForSingleObject(overlapped.hEvent, which == WAIT_OBJECT_0 + 1 ? 2000 : 0) != WAIT_OBJECT_0)
            ::CancelIoEx(pipe.h, &overlapped);
        return ::GetOverlappedResult(pipe.h, &overlapped, done, TRUE) != 0;
    }

    bool transfer(bool write, char *data, qint64 size)
    {
        while (size > 0) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = event.h;
            ::ResetEvent(event.h);
            const DWORD chunk = DWORD(std::min<qint64>(size, qint64(1) << 20));
            DWORD done = 0;
            const BOOL ok = write ? ::WriteFile(pipe.h, data, chunk, nullptr, &overlapped)
                                  : ::ReadFile(pipe.h, data, chunk, nullptr, &overlapped);
            if (!ok && ::GetLastError() != ERROR_IO_PENDING)
                return false;
            if (!finish(overlapped, &done) || done == 0)
                return false;
            data += done;
            size -= done;
        }
        return true;
    }

    bool send(const QByteArray &frame) { return transfer(true, const_cast<char *>(frame.constData()), frame.size()); }

    std::optional<Message> receive()
    {
        char header[4];
        if (!transfer(false, header, 4))
            return std::nullopt;
        const std::optional<quint32> length = helper::payloadLength(header, helper::MaxReplyBytes);
        if (!length)
            return std::nullopt;
        QByteArray payload(qsizetype(*length), Qt::Uninitialized);
        if (!transfer(false, payload.data(), payload.size()))
            return std::nullopt;
        return helper::decode(payload).message;
    }
};

Connection &connection()
{
    static Connection running;
    return running;
}

// Runs a backup or an install through the helper. A helper that stops, a
// pipe that breaks, or a reply that is not what this program sends, ends
// the helper; the steps it did not report are failed.
StepResults throughHelper(Message request, const ProgressCallback &progress)
{
    Connection &helper = connection();
    const QString directory = request.directory;
    const MessageKind kind = request.kind;
    StepResults results;
    bool finished = false;
    if (helper.send(helper::encode(request))) {
        request = {}; // the files' bytes are no longer needed here
        while (std::optional<Message> reply = helper.receive()) {
            if (reply->kind == MessageKind::Step) {
                results.append(reply->step);
            } else if (reply->kind == MessageKind::Progress) {
                if (progress)
                    progress(reply->percent);
            } else if (reply->kind == MessageKind::Finished) {
                finished = true;
                break;
            } else {
                break;
            }
        }
    }
    if (!finished)
        endElevatedHelper();
    return completed(results, kind, directory, progress);
}

int runHelper(const QString &pipeName, DWORD wizard);

// The windowed program beside this one: a wizard started as the console
// twin (taltrove.com) would otherwise give its helper a console window.
QString helperProgram()
{
    const QString self = QCoreApplication::applicationFilePath();
    if (!self.endsWith(QLatin1String(".com"), Qt::CaseInsensitive))
        return self;
    const QString windowed = self.chopped(4) + QLatin1String(".exe");
    return QFileInfo::exists(windowed) ? windowed : self;
}

} // namespace

bool elevationAvailable()
{
    return true;
}

bool startElevatedHelper(QWidget *page, const QString &directory)
{
    Connection &helper = connection();
    if (helper.alive() && helper.directory == directory)
        return true;
    endElevatedHelper();

    const auto refuse = [&](const QString &text) {
        showMessage(page, text, QStringLiteral("Error"), MessageIcon::Warning);
        endElevatedHelper();
        return false;
    };
    const auto failed = [&](const QString &why) {
        return refuse(QStringLiteral("Windows could not start Taltrove with administrator rights to change files "
                                     "in %1: %2\n\nNothing was changed.")
                          .arg(quotedFolder(directory), why));
    };

    QString name = PipePrefix;
    for (int i = 0; i < 4; ++i)
        name += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    PipeSecurity security;
    if (!security.attributes())
        return failed(systemText(::GetLastError()));
    // One instance, made first by this process; no client on another machine.
    helper.pipe.reset(::CreateNamedPipeW(reinterpret_cast<LPCWSTR>(name.utf16()),
                                         PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                         1, 1 << 16, 1 << 16, 0, security.attributes()));
    if (!helper.pipe)
        return failed(systemText(::GetLastError()));
    helper.event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!helper.event)
        return failed(systemText(::GetLastError()));
    OVERLAPPED overlapped{};
    overlapped.hEvent = helper.event.h;
    bool connected = false;
    if (!::ConnectNamedPipe(helper.pipe.h, &overlapped)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_PIPE_CONNECTED)
            connected = true;
        else if (error != ERROR_IO_PENDING)
            return failed(systemText(error));
    }

    const HelperLaunch launch{
        programSeam().isEmpty() ? helperProgram() : programSeam(),
        QStringLiteral("%1 %2 %3").arg(QLatin1String(HelperArgument), name).arg(::GetCurrentProcessId())};
    void *process = nullptr;
    unsigned long error = 0;
    const bool launched = launcherSeam() ? launcherSeam()(launch, &process, &error)
                                         : launchWithRunas(page, launch, &process, &error);
    if (!launched) {
        // The pending connect writes into `overlapped` when it ends: it is
        // ended, and waited for, before that goes.
        ::CancelIoEx(helper.pipe.h, &overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(helper.pipe.h, &overlapped, &ignored, TRUE);
        if (error == ERROR_CANCELLED) {
            showMessage(page, declinedMessage(directory), QStringLiteral("Error"), MessageIcon::Information);
            endElevatedHelper();
            return false;
        }
        return failed(systemText(DWORD(error)));
    }
    helper.process.reset(process);
    DWORD done = 0;
    if (!connected && !helper.finish(overlapped, &done)) {
        return refuse(QStringLiteral("The helper that had administrator rights stopped before it began, so "
                                     "nothing was changed in %1.\n\nPress Next to try again.")
                          .arg(quotedFolder(directory)));
    }
    // Only the helper just started may stand at the other end: another
    // program of this user's that connected first could report writing
    // that never happened.
    ULONG client = 0;
    if (!::GetNamedPipeClientProcessId(helper.pipe.h, &client) || client != ::GetProcessId(helper.process.h)) {
        return refuse(QStringLiteral("Another program answered in place of the helper that had administrator "
                                     "rights, so nothing was changed in %1.\n\nPress Next to try again.")
                          .arg(quotedFolder(directory)));
    }
    helper.directory = directory;
    return true;
}

void endElevatedHelper()
{
    // The helper reads the pipe's end and exits.
    Connection &helper = connection();
    helper.pipe.reset();
    helper.process.reset();
    helper.event.reset();
    helper.directory.clear();
}

StepResults backUpSkin(const QString &directory, const Sources &sources)
{
    if (!connection().serves(directory))
        return BackupCurrentSkin(directory, sources);
    Message request;
    request.kind = MessageKind::Backup;
    request.directory = directory;
    request.sources = sources;
    request.read = helper::readSources(sources);
    request.chosenCopies = chosenBackupCopies(directory, sources);
    return throughHelper(std::move(request), {});
}

StepResults installSkin(const QString &directory, const Sources &sources, const ProgressCallback &progress,
                        const StepResults &seen)
{
    if (!connection().serves(directory))
        return InstallSkin(directory, sources, progress, seen);
    Message request;
    request.kind = MessageKind::Install;
    request.directory = directory;
    request.sources = sources;
    request.read = helper::readSources(sources);
    request.seen = seen;
    return throughHelper(std::move(request), progress);
}

namespace {

// The process that started this one.
DWORD parentProcess()
{
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Process32FirstW(snapshot.h, &entry); more; more = ::Process32NextW(snapshot.h, &entry)) {
        if (entry.th32ProcessID == self)
            return entry.th32ParentProcessID;
    }
    return 0;
}

bool readAll(HANDLE pipe, char *data, qint64 size)
{
    while (size > 0) {
        DWORD done = 0;
        if (!::ReadFile(pipe, data, DWORD(std::min<qint64>(size, qint64(1) << 20)), &done, nullptr) || done == 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

bool writeAll(HANDLE pipe, const QByteArray &frame)
{
    const char *data = frame.constData();
    qint64 size = frame.size();
    while (size > 0) {
        DWORD done = 0;
        if (!::WriteFile(pipe, data, DWORD(std::min<qint64>(size, qint64(1) << 20)), &done, nullptr) || done == 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

// The helper: serves one wizard, its parent, until the pipe closes.
// Exit status 0 when the wizard closed the pipe, 1 when the helper refused
// or the wizard broke off.
int runHelper(const QString &pipeName, DWORD wizard)
{
    // Identification only: the wizard's end cannot act as this elevated
    // process.
    Handle pipe(::CreateFileW(reinterpret_cast<LPCWSTR>(pipeName.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe)
        return 1;
    // Only the process that started this one, and that made the pipe, is
    // served: any other could have this program write what it likes.
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe.h, &server) || server != wizard || parentProcess() != wizard)
        return 1;

    // A test ends the helper after this many steps, as if it were killed.
    bool stopsEarly = false;
    const int stopAfter = qEnvironmentVariableIntValue("TALTROVE_TEST_HELPER_STOP_AFTER", &stopsEarly);
    int steps = 0;
    const auto reply = [&](const Message &message) {
        if (!writeAll(pipe.h, helper::encode(message)))
            ::ExitProcess(1);
    };
    for (;;) {
        char header[4];
        if (!readAll(pipe.h, header, 4))
            return 0; // the wizard is done with it
        const std::optional<quint32> length = helper::payloadLength(header, helper::MaxRequestBytes);
        if (!length)
            return 1;
        QByteArray payload(qsizetype(*length), Qt::Uninitialized);
        if (!readAll(pipe.h, payload.data(), payload.size()))
            return 1;
        helper::Decoded request = helper::decode(payload);
        payload.clear();
        if (!request.message
            || (request.message->kind != MessageKind::Backup && request.message->kind != MessageKind::Install))
            return 1;
        const Message &asked = *request.message;
        const StepCallback onStep = [&](const StepResult &step) {
            Message message;
            message.kind = MessageKind::Step;
            message.step = step;
            reply(message);
            if (stopsEarly && ++steps >= stopAfter)
                ::ExitProcess(3);
        };
        if (asked.kind == MessageKind::Backup) {
            BackupCurrentSkin(asked.directory, asked.sources, helper::openedSources(asked), asked.chosenCopies,
                              onStep);
        } else {
            InstallSkin(
                asked.directory, asked.sources, helper::openedSources(asked),
                [&](int percent) {
                    Message message;
                    message.kind = MessageKind::Progress;
                    message.percent = percent;
                    reply(message);
                },
                asked.seen, onStep);
        }
        Message finished;
        finished.kind = MessageKind::Finished;
        reply(finished);
    }
}

} // namespace

std::optional<int> runElevatedHelper(int argc, char *argv[])
{
    if (argc != 4 || qstrcmp(argv[1], HelperArgument) != 0)
        return std::nullopt;
    const QString name = QString::fromLatin1(argv[2]);
    bool number = false;
    const ulong wizard = QByteArray(argv[3]).toULong(&number);
    // Anything else is no helper: the command line refuses it.
    if (!isPipeName(name) || !number || wizard == 0)
        return std::nullopt;
    return runHelper(name, DWORD(wizard));
}

#else

bool elevationAvailable()
{
    return false;
}

bool launchWithRunas(QWidget *, const HelperLaunch &, void **, unsigned long *error)
{
    *error = 0;
    return false;
}

bool startElevatedHelper(QWidget *, const QString &)
{
    return false;
}

void endElevatedHelper() {}

StepResults backUpSkin(const QString &directory, const Sources &sources)
{
    return BackupCurrentSkin(directory, sources);
}

StepResults installSkin(const QString &directory, const Sources &sources, const ProgressCallback &progress,
                        const StepResults &seen)
{
    return InstallSkin(directory, sources, progress, seen);
}

std::optional<int> runElevatedHelper(int, char *[])
{
    return std::nullopt;
}

#endif

} // namespace taltrove::shell
