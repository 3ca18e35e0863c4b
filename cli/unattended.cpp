#include "unattended.h"

#include "skin_installer.h"
#include "skin_source.h"
#include "step_messages.h"
#include "step_report.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace taltrove::cli {

namespace {

using installer::StepOutcome;
using installer::StepResults;

// Standard output as the steps go: once a line could not be written (the
// reader went away, the disk is full), no more is tried, and the error is
// kept for the last word.
class Output
{
public:
    Output(std::FILE *out, std::FILE *err) : m_out(out), m_err(err) {}

    void line(const QString &text)
    {
        if (m_error == 0)
            m_error = writeLine(m_out, text);
    }
    // Standard error has no one to tell when it fails.
    void error(const QString &text) { (void)writeLine(m_err, QStringLiteral("taltrove: ") + text); }
    bool failed() const { return m_error != 0; }
    int lastError() const { return m_error; }

private:
    std::FILE *m_out;
    std::FILE *m_err;
    int m_error = 0;
};

// With --skin the lines say which file each item got, since the user did
// not name them all: "lvback.gif: replaced (from /skins/blue/Sky.GIF)", or
// "(from /skins/Blue Sky.zip: Blue Sky/LVBack.GIF)" for an archive's.
// Where the folder held a choice, the line ends with why the file was
// taken, or none: "lvback.gif: kept; two pictures (a.gif, b.gif) and no
// lvback.gif, so none was taken".
QString skinLine(const installer::StepResult &step, const Request &request)
{
    const QString &source = request.sources[step.item];
    const QString &why = request.skinWhy[step.item];
    const QString reason = why.isEmpty() ? QString() : QStringLiteral("; ") + installer::escapedForLine(why);
    if (!source.isEmpty() && step.alreadyInPlace) {
        return installer::fileName(step.item)
            + QStringLiteral(": unchanged (already %1)")
                  .arg(installer::escapedForLine(installer::sourceLineText(source)));
    }
    if (!source.isEmpty())
        return installer::stepLine(step)
            + QStringLiteral(" (from %1)").arg(installer::escapedForLine(installer::sourceLineText(source))) + reason;
    if (!request.sourceGiven[step.item]) {
        const QString kept = why.isEmpty() ? QStringLiteral(": kept (none found in the skin folder)")
                                           : QStringLiteral(": kept") + reason;
        return installer::fileName(step.item) + kept;
    }
    return installer::stepLine(step);
}

// Reports every step; true when none failed.
bool report(const StepResults &results, Output &output, const Request *skin = nullptr)
{
    bool allWorked = true;
    QStringList told; // a refused source is the same failure for every step: told once
    for (const installer::StepResult &step : results) {
        output.line(skin ? skinLine(step, *skin) : installer::stepLine(step));
        if (step.outcome == StepOutcome::Failed) {
            const QString line = installer::failureLine(step);
            if (!step.sourceRefused || !told.contains(line))
                output.error(line);
            told << line;
            allWorked = false;
        }
    }
    return allWorked;
}

int done(const StepResults &results)
{
    return int(std::count_if(results.cbegin(), results.cend(),
                             [](const installer::StepResult &step) { return step.outcome == StepOutcome::Done; }));
}

// A script that lost the lines must still learn what the run did.
QString filesCount(int count)
{
    return count == 1 ? QStringLiteral("1 file was") : QStringLiteral("%1 files were").arg(count);
}

} // namespace

int writeLine(std::FILE *stream, const QString &line)
{
    errno = 0;
#ifdef Q_OS_WIN
    // A console is written in UTF-16, which shows every name whatever its
    // code page; a pipe or a file gets UTF-8, which keeps every name too,
    // where the ANSI code page would turn those outside it into "?".
    const int descriptor = _fileno(stream);
    const auto handle = descriptor >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)) : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode)) {
        std::fflush(stream);
        const std::wstring text = (line + u'\n').toStdWString();
        for (size_t done = 0; done < text.size();) {
            DWORD written = 0;
            if (!::WriteConsoleW(handle, text.data() + done, DWORD(std::min<size_t>(text.size() - done, 16384)),
                                 &written, nullptr)
                || written == 0)
                return EIO;
            done += written;
        }
        return 0;
    }
    const QByteArray bytes = (line + u'\n').toUtf8();
#else
    const QByteArray bytes = (line + u'\n').toLocal8Bit();
#endif
    const bool written = std::fputs(bytes.constData(), stream) >= 0
        && std::fflush(stream) == 0 && !std::ferror(stream);
    if (written)
        return 0;
    return errno != 0 ? errno : EIO;
}

QString outputLost(int error)
{
    // A descriptor the caller closed is held open the wrong way round
    // (holdStandardDescriptors), so a write to it fails with EBADF.
    if (error == EBADF)
        return QStringLiteral("standard output is closed");
    return QStringLiteral("standard output could not be written (%1)")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

int runUnattended(const Request &request, std::FILE *out, std::FILE *err)
{
    Output output(out, err);
    // Whatever became of standard output, the work runs to its end; only
    // then is the lost output told, with what was done.
    const auto finish = [&](bool allWorked, const QString &whatHappened) {
        if (!output.failed())
            return allWorked ? 0 : 1;
        output.error(QStringLiteral("%1, but the %2").arg(outputLost(output.lastError()), whatHappened));
        return 1;
    };

    // A folder this process may not write in is said so at once, with
    // nothing tried: every step would fail for the same reason. The
    // command line never asks for an administrator's rights itself.
    if (const installer::WriteAccess access = installer::writeAccess(request.directory);
        access != installer::WriteAccess::Allowed) {
        output.error(installer::accessRefusalMessage(access, request.directory, true));
        return 1;
    }

    if (request.action == Request::Action::Restore) {
        const StepResults restored = request.original ? installer::RestoreOriginalSkin(request.directory)
                                                      : installer::RestoreSkin(request.directory);
        bool allWorked = report(restored, output);
        // Most likely the wrong folder: a run that restored nothing must
        // not pass for one that worked.
        if (!restored.isEmpty() && restored.first().noBackupFolder) {
            const QString &reason = restored.first().reason;
            output.error(QStringLiteral("nothing was restored: ")
                         + installer::escapedForLine(reason.left(1).toLower() + reason.mid(1)));
            allWorked = false;
        }
        return finish(allWorked, QStringLiteral("restore still ran: %1 put back from %2")
                                     .arg(filesCount(done(restored)),
                                          request.original ? QStringLiteral("Backup and Backup\\Original")
                                                           : QStringLiteral("Backup")));
    }

    bool allWorked = true;
    StepResults backup;
    if (request.backup) {
        backup = installer::BackupCurrentSkin(request.directory, request.sources);
        allWorked = report(backup, output);
        // Installing over a file whose backup failed would destroy the only
        // copy of the user's original.
        if (!installer::backupAllowsInstall(backup, request.sources)) {
            const bool refused = !backup.isEmpty() && backup.first().sourceRefused;
            output.error(refused ? QStringLiteral("nothing was saved or installed, because a chosen file "
                                                  "cannot be used")
                                 : QStringLiteral("nothing was installed, because a file it would "
                                                  "replace could not be saved in the Backup folder"));
            return finish(false, QStringLiteral("backup still ran: %1 saved, and nothing was installed")
                                     .arg(filesCount(done(backup.mid(1)))));
        }
    }
    const StepResults installed = installer::InstallSkin(request.directory, request.sources, {}, backup);
    allWorked = report(installed, output, request.skin ? &request : nullptr) && allWorked;
    return finish(allWorked, QStringLiteral("install still ran: %1 installed").arg(filesCount(done(installed))));
}

} // namespace taltrove::cli
