// The whole-path operations, on top of Folder: the last name of a path is
// handled inside its folder, like every name the installer writes.
#include "file_system.h"
#include "fs_reasons.h"

namespace taltrove::installer {

namespace {

bool isFolderName(const QString &name)
{
    return name.isEmpty() || name == u"." || name == u"..";
}

} // namespace

FsResult makeDirectory(const QString &text)
{
    const SplitPath split = splitPath(text);
    FsResult opened;
    const Folder parent = Folder::open(split.folder, &opened);
    if (!opened.ok) {
        if (opened.error == FsError::FolderMissing)
            opened.error = FsError::ParentMissing;
        return opened;
    }
    if (isFolderName(split.name)) {
        // "C:\Messenger\" and the like name a folder that is there.
        return FsResult::failure(FsError::AlreadyExists, reasons::alreadyExists(text));
    }
    FsResult made = parent.makeFolder(split.name);
    if (!made.ok && made.error == FsError::AlreadyExists)
        made.reason = reasons::alreadyExists(text);
    return made;
}

FsResult copyFile(const QString &sourceText, const QString &destinationText)
{
    FsResult result;
    const InputFile input = InputFile::open(sourceText, &result);
    if (!result.ok)
        return result;
    const SplitPath split = splitPath(destinationText);
    if (isFolderName(split.name))
        return FsResult::failure(FsError::Other, reasons::noName(destinationText));
    const Folder folder = Folder::open(split.folder, &result);
    if (!result.ok) {
        result.error = FsError::Other;
        return result;
    }
    return folder.replace(split.name, input);
}

// Control characters as C escapes, so that a name holding a newline (or a
// terminal's escape) can neither split a step's line in two nor forge one.
// The line and paragraph separators break a line as a newline does in a
// window's text, and show as \u2028 and \u2029.
QString escapedForLine(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            shown += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QChar(u'0'));
            continue;
        }
        if (c.category() != QChar::Other_Control) {
            shown += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\n':
            shown += QStringLiteral("\\n");
            break;
        case u'\t':
            shown += QStringLiteral("\\t");
            break;
        case u'\r':
            shown += QStringLiteral("\\r");
            break;
        default:
            shown += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QChar(u'0'));
            break;
        }
    }
    return shown;
}


} // namespace taltrove::installer
