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

} // namespace taltrove::installer
