// How a path text becomes a path the host can open: drive letters through
// Wine's dosdevices, names below a drive matched regardless of letter case.
#include "file_system.h"
#include "fs_reasons.h"
#include "native_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <utility>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <unistd.h>
#endif

namespace taltrove::installer {

namespace {

ResolvedPath resolved(const QString &path)
{
    return {true, path, {}, false};
}

ResolvedPath unresolved(const QString &reason)
{
    return {false, {}, reason, false};
}

#ifndef Q_OS_WIN
// Nothing can be found at the text: it names a drive that is not there.
ResolvedPath nowhere(const QString &reason)
{
    return {false, {}, reason, true};
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link is still a name taken
}

// Windows names are case-insensitive: pick the existing entry that differs
// from `name` only in letter case, or keep `name` as written.
QString matchName(const QString &folder, const QString &name)
{
    if (entryExists(joined(folder, name)))
        return name;
    // The names as bytes: one that is not UTF-8 would read as another name,
    // so it matches nothing. Where several differ only in case, the first
    // in sorted order wins.
    QString found;
    if (DIR *dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            if (!decodesExactly(entry->d_name))
                continue;
            const QString candidate = QFile::decodeName(entry->d_name);
            if (candidate != u"." && candidate != u".." && candidate.compare(name, Qt::CaseInsensitive) == 0
                && (found.isEmpty() || candidate < found))
                found = candidate;
        }
        ::closedir(dir);
    }
    return found.isEmpty() ? name : found;
}
#endif

} // namespace

QString trimmedName(const QString &name, bool last)
{
    if (name == u"." || name == u"..")
        return name;
    QString trimmed = name;
    if (last) {
        while (trimmed.endsWith(u' ') || trimmed.endsWith(u'.'))
            trimmed.chop(1);
    } else if (trimmed.endsWith(u'.')) {
        trimmed.chop(1);
    }
    return trimmed;
}

std::optional<QString> trimmedAsWindows(const QString &text)
{
    // "\\?\" and "\\.\" ask the system to take the names as written.
    if (text.startsWith(QStringLiteral("\\\\?\\")) || text.startsWith(QStringLiteral("\\\\.\\"))
        || text.startsWith(QStringLiteral("//?/")) || text.startsWith(QStringLiteral("//./")))
        return text;
    // The root is never trimmed: a drive ("C:") or a server and its share.
    qsizetype at = 0;
    if (hasDriveLetter(text)) {
        at = 2;
    } else if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) {
        at = 2;
        for (int names = 0; names < 2 && at < text.size(); ++names) {
            while (at < text.size() && !isSeparator(text[at]))
                ++at;
            if (names == 0 && at < text.size())
                ++at;
        }
    }
    QString result = text.left(at);
    while (at < text.size()) {
        if (isSeparator(text[at])) {
            result += text[at++];
            continue;
        }
        qsizetype end = at;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        const QString name = text.mid(at, end - at);
        const QString trimmed = trimmedName(name, end == text.size());
        // "...\" became "..": Windows would pass it on as a name no folder
        // can have; taken as a step up it would lead elsewhere.
        if (trimmed == u".." && name != u"..")
            return std::nullopt;
        result += trimmed;
        at = end;
    }
    // Blanks and dots alone are a name of their own, which cannot be found.
    if (result.isEmpty())
        return text;
    return result;
}

QString winePrefix()
{
    const QString fromEnvironment = qEnvironmentVariable("WINEPREFIX");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.wine");
}

ResolvedPath resolvePathIn(const QString &text, const QString &prefix)
{
    if (text.isEmpty())
        return unresolved(QStringLiteral("No path was given"));
#ifdef Q_OS_WIN
    Q_UNUSED(prefix);
    // The file system is given "\\?\" paths, which it takes as written:
    // the names are trimmed here as Windows would trim them, so that
    // "C:\Apps\Messenger " is the folder Explorer and cmd show.
    const std::optional<QString> trimmed = trimmedAsWindows(text);
    if (!trimmed)
        return unresolved(QStringLiteral("%1 is not a valid path").arg(quoted(text)));
    return resolved(*trimmed);
#else
    if (text.startsWith(QStringLiteral("\\\\"))) {
        return unresolved(QStringLiteral("%1 is a network path (\\\\server\\share); "
                                         "only drive letters and local folders can be used")
                              .arg(quoted(text)));
    }

    if (!hasDriveLetter(text)) {
        // A host path, absolute or relative to the working folder.
        QString path;
        path.reserve(text.size());
        for (QChar c : text) {
            if (!isSeparator(c))
                path += c;
            else if (!path.endsWith(u'/'))
                path += u'/';
        }
        if (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        return resolved(path);
    }

    const QString drive = text.left(2).toUpper();
    if (prefix.isEmpty() || !QFileInfo(prefix).isDir()) {
        return nowhere(QStringLiteral("Drive %1 cannot be found: there is no Wine prefix at %2")
                              .arg(drive, quoted(prefix)));
    }
    const QString link =
        prefix + QStringLiteral("/dosdevices/") + text[0].toLower() + QStringLiteral(":");
    const QFileInfo linkInfo(link);
    if (!linkInfo.exists()) {
        if (linkInfo.isSymLink()) {
            return nowhere(QStringLiteral("Drive %1 points at %2, which does not exist")
                                  .arg(drive, quoted(linkInfo.symLinkTarget())));
        }
        return nowhere(QStringLiteral("Drive %1 is not mapped in the Wine prefix %2")
                              .arg(drive, quoted(prefix)));
    }
    if (!linkInfo.isDir()) {
        return nowhere(QStringLiteral("Drive %1 in the Wine prefix %2 is not a folder")
                              .arg(drive, quoted(prefix)));
    }

    QString path = linkInfo.isSymLink() ? QDir::cleanPath(linkInfo.symLinkTarget()) : link;
    // A target whose name is not UTF-8 would read as another folder; the
    // link itself leads to the right one.
    if (linkInfo.isSymLink()) {
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
        if (length < 0 || !decodesExactly(QByteArray(target, length)))
            path = link;
    }
    QString rest = text.mid(2);
    rest.replace(u'/', u'\\');
    // "." and ".." go by the text, as Windows takes them, and never above the
    // drive's root: the kernel would climb out of the drive, or out through a
    // folder that is a link elsewhere.
    // Windows also trims names: a folder name followed by a separator loses
    // one dot at its end, and the last name every blank and dot at its end,
    // so "C:\Program Files\Messenger " is the Messenger folder.
    const QStringList parts = rest.split(u'\\', Qt::SkipEmptyParts);
    const bool endsWithName = !rest.endsWith(u'\\');
    QStringList names;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString name = parts[i];
        if (name == u"..") {
            if (!names.isEmpty())
                names.removeLast();
            continue;
        }
        if (name == u".")
            continue;
        name = trimmedName(name, endsWithName && i == parts.size() - 1);
        if (name.isEmpty())
            continue; // blanks and dots only: no name at all
        // "...\" became "..": Windows would pass it on as a name that no
        // folder can have; here it would climb up.
        if (name == u"..")
            return unresolved(QStringLiteral("%1 is not a valid path").arg(quoted(text)));
        names << name;
    }
    for (const QString &name : std::as_const(names))
        path = joined(path, matchName(path, name));
    return resolved(path);
#endif
}

ResolvedPath resolvePath(const QString &text)
{
#ifndef Q_OS_WIN
    // The prefix comes as bytes from the environment; read as another
    // name, it would lead into another folder.
    if (hasDriveLetter(text)) {
        const bool fromHome = qEnvironmentVariableIsEmpty("WINEPREFIX");
        const QByteArray bytes = qgetenv(fromHome ? "HOME" : "WINEPREFIX");
        if (!decodesExactly(bytes)) {
            const QString shown = escapedName(bytes) + (fromHome ? QStringLiteral("/.wine") : QString());
            return nowhere(QStringLiteral("Drive %1 cannot be found: the Wine prefix %2")
                               .arg(text.left(2).toUpper(), notUtf8Reason(shown)));
        }
    }
#endif
    return resolvePathIn(text, winePrefix());
}

bool isWindowsForm(const QString &text)
{
#ifdef Q_OS_WIN
    Q_UNUSED(text);
    return true;
#else
    return text.startsWith(QStringLiteral("\\\\")) || hasDriveLetter(text);
#endif
}

QString displayPath(const QString &text)
{
    QString shown = text;
    if (isWindowsForm(text))
        shown.replace(u'/', u'\\');
    else
        shown.replace(u'\\', u'/');
    return shown;
}

SplitPath splitPath(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && !isSeparator(text[end - 1]))
        --end;
    return {parentText(text), text.mid(end)};
}

} // namespace taltrove::installer
