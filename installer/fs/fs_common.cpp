// The parts of InputFile and Folder that are the same on every system: the
// path text mapped to a host path, the text kept for messages, and what each
// step inside a folder checks before it asks the system for anything. The
// system calls themselves are in fs_posix.cpp and fs_windows.cpp.
#include "file_system.h"
#include "fs_reasons.h"

#include <QMutex>
#include <QStringList>

#include <memory>
#include <utility>

namespace taltrove::installer {

namespace {

// Guards the probe that setAccessProbe sets and writeAccess reads, since the two may run on
// different threads.
QMutex probeMutex;
AccessProbe &accessProbe()
{
    // Built on first use, so the probe exists before any caller can reach it.
    static AccessProbe probe;
    return probe;
}

// The facts a test's child program is given, over what the system says.
AccessFacts factsFromEnvironment(AccessFacts facts)
{
    // Words apply in order, so a later one overrides an earlier one ("denied,allowed" ends
    // allowed). Unknown words are ignored, and a fact no word names keeps the system's answer.
    const QStringList words = qEnvironmentVariable("TALTROVE_TEST_ACCESS").split(u',', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (word == u"denied")
            facts.denied = true;
        else if (word == u"allowed")
            facts.denied = false;
        else if (word == u"elevated")
            facts.elevated = true;
        else if (word == u"not-elevated")
            facts.elevated = false;
    }
    return facts;
}

} // namespace

// Worked case: denied and not elevated gives NeedsAdministrator on Windows, but Denied elsewhere,
// since only Windows builds look at elevation. Not denied is Allowed whatever the elevation.
WriteAccess decideWriteAccess(const AccessFacts &facts)
{
    if (!facts.denied)
        return WriteAccess::Allowed;
#ifdef Q_OS_WIN
    if (!facts.elevated)
        return WriteAccess::NeedsAdministrator;
#endif
    return WriteAccess::Denied;
}

void setAccessProbe(AccessProbe probe)
{
    const QMutexLocker locker(&probeMutex);
    accessProbe() = std::move(probe);
}

WriteAccess writeAccess(const QString &directory)
{
    // The probe is copied under the lock and called after it is released. A slow probe then never
    // holds up setAccessProbe, and a concurrent reset cannot destroy the probe mid-call.
    AccessProbe probe;
    {
        const QMutexLocker locker(&probeMutex);
        probe = accessProbe();
    }
    if (probe)
        return decideWriteAccess(probe(directory));
    AccessFacts facts;
    FsResult opened;
    const Folder folder = Folder::open(directory, &opened);
    // A folder that could not be opened counts as not denied. The answer is then Allowed, and the
    // steps themselves report what fails.
    facts.denied = opened.ok && folder.refusesNewFiles();
    facts.elevated = processElevated();
    // The environment is applied over the system's facts, not instead of them, so a test can
    // override just one of the two.
    if (qEnvironmentVariableIsSet("TALTROVE_TEST_ACCESS"))
        facts = factsFromEnvironment(facts);
    return decideWriteAccess(facts);
}

InputFile::InputFile() = default;
InputFile::~InputFile() = default;
InputFile::InputFile(InputFile &&) noexcept = default;
InputFile &InputFile::operator=(InputFile &&) noexcept = default;

InputFile::InputFile(HandlePtr handle, const QString &text) : d(std::move(handle)), m_text(text) {}

InputFile InputFile::fromContent(const QByteArray &content, const QString &text)
{
    InputFile input;
    // The content is held behind a const shared pointer; hasSameContent compares a file against it
    // directly.
    input.m_content = std::make_shared<const QByteArray>(content);
    input.m_text = text;
    return input;
}

bool InputFile::isOpen() const
{
    // Open means either a system handle or content in memory; a default-constructed or failed
    // InputFile has neither.
    return d != nullptr || m_content != nullptr;
}

const QString &InputFile::text() const
{
    static const QString none;
    // A failed open still stores its text, but text() hides it, so messages never name a source
    // that is not open.
    return isOpen() ? m_text : none;
}

InputFile InputFile::open(const QString &text, FsResult *result)
{
    const ResolvedPath source = resolvePath(text);
    if (!source.ok) {
        *result = FsResult::failure(source.nowhere ? FsError::SourceMissing : FsError::Other, source.reason);
        return {};
    }
    return InputFile(openPath(source.path, text, result), text);
}

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder &&) noexcept = default;
Folder &Folder::operator=(Folder &&) noexcept = default;

Folder::Folder(HandlePtr handle, const QString &text) : d(std::move(handle)), m_text(text) {}

bool Folder::isOpen() const
{
    return d != nullptr;
}

const QString &Folder::text() const
{
    static const QString none;
    // As InputFile::text: empty unless a folder handle is held.
    return d ? m_text : none;
}

QString Folder::childText(const QString &name) const
{
    return childOf(text(), name);
}

Folder Folder::open(const QString &text, FsResult *result)
{
    const ResolvedPath resolved = resolvePath(text);
    if (!resolved.ok) {
        *result = FsResult::failure(resolved.nowhere ? FsError::FolderMissing : FsError::Other, resolved.reason);
        return {};
    }
    return Folder(openPath(resolved.path, text, result), text);
}

Folder::Child Folder::lookUp(const QString &name) const
{
    Entry found = entry(name);
    // The message text uses shownName of what was found rather than the name as asked.
    const QString text = childText(shownName(found, name));
    return {name, std::move(found), text};
}

FsResult Folder::makeFolder(const QString &name) const
{
    const Child child = lookUp(name);
    // Every step follows this order: look the name up, pass the shared checks, and only then call
    // the system's checked variant.
    if (const FsResult allowed = mayMakeFolder(child.entry, child.text); !allowed.ok)
        return allowed;
    return makeChecked(child);
}

Folder Folder::openFolder(const QString &name, FsResult *result) const
{
    const Child child = lookUp(name);
    if (*result = mayOpenFolder(child.entry, child.text); !result->ok)
        return {};
    return Folder(openFolderChecked(child, result), child.text);
}

InputFile Folder::openFile(const QString &name, FsResult *result) const
{
    const Child child = lookUp(name);
    if (*result = mayOpenFile(child.entry, child.text); !result->ok)
        return {};
    return InputFile(openFileChecked(child, result), child.text);
}

FsResult Folder::replace(const QString &name, const InputFile &input, Permissions permissions,
                         const Entry *expected) const
{
    const Child child = lookUp(name);
    if (const FsResult allowed = mayReplace(child.entry, child.text); !allowed.ok)
        return allowed;
    // Runs after the shared checks, so only an entry replace would otherwise accept is compared. A
    // name that was empty and is now taken says it appeared; any other difference says it changed.
    if (expected && !sameEntry(*expected, child.entry)) {
        return FsResult::failure(FsError::Other, expected->kind == EntryKind::Missing
                                                     ? reasons::appeared(child.text)
                                                     : reasons::changedSinceLooked(child.text));
    }
    return replaceChecked(child, input, permissions);
}

FsResult Folder::lock(std::chrono::milliseconds wait) const
{
    if (!isOpen())
        return FsResult::failure(FsError::Other, reasons::cannotLock(text(), notFoundText()));
    return lockChecked(wait);
}

FsResult Folder::keep(const QString &name, const Folder &into) const
{
    const Child child = lookUp(name);
    if (const FsResult allowed = mayOpenFile(child.entry, child.text); !allowed.ok)
        return allowed;
    if (!into.isOpen())
        return FsResult::failure(FsError::Other, reasons::cannotKeep(child.text, notFoundText()));
    // The target is looked up by the name as it stands on disk, so the kept file carries that name
    // rather than the letter case asked for.
    const Entry there = into.entry(child.entry.name);
    const QString text = into.childText(shownName(there, child.entry.name));
    if (const FsResult allowed = mayKeep(there, text); !allowed.ok)
        return allowed;
    return keepChecked(child, into, text);
}

bool Folder::hasSameContent(const QString &name, const InputFile &input) const
{
    if (!isOpen() || !input.isOpen())
        return false;
    FsResult opened;
    const InputFile mine = openFile(name, &opened);
    if (!opened.ok)
        return false;
    if (input.m_content) {
        // Content in memory is small (an archive's entry): the file is read
        // one byte past it, so that a longer file never compares equal.
        const QByteArray bytes = mine.read(input.m_content->size() + 1, &opened);
        return opened.ok && bytes == *input.m_content;
    }
    // Two files on disk are compared by the system's side.
    return mine.sameContent(input);
}

} // namespace taltrove::installer
