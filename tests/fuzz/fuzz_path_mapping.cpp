// How a path text becomes a host path, against a Wine prefix of the
// target's own: C: is drive_c through a relative link (as wineboot makes
// it), D: an absolute link to another folder, E: a link to nothing, every
// other letter unmapped. Checked for any text: a drive letter never leads
// out of its drive's folder, a text and the form messages show it in map
// alike, and a result maps to itself.
#include "file_system.h"
#include "fs_reasons.h"
#include "fuzz_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace taltrove::installer;
using taltrove::fuzzing::require;

namespace {

struct FakePrefix {
    QTemporaryDir root;
    QString prefix;
    QString driveC;
    QString driveD;

    FakePrefix()
    {
        const QString base = QDir(root.path()).canonicalPath();
        prefix = base + "/prefix";
        driveC = prefix + "/drive_c";
        driveD = base + "/data";
        bool made = root.isValid() && QDir().mkpath(driveC + "/Program Files/Messenger/Backup")
            && QDir().mkpath(driveC + "/windows") && QDir().mkpath(driveD + "/Games")
            && QDir().mkpath(prefix + "/dosdevices")
            && QFile::link("../drive_c", prefix + "/dosdevices/c:")
            && QFile::link(driveD, prefix + "/dosdevices/d:")
            && QFile::link(base + "/gone", prefix + "/dosdevices/e:")
            // A folder on C: that is a link elsewhere, as Wine makes "Desktop".
            && QFile::link(driveD, driveC + "/Outside");
        for (const char *name : {"lvback.gif", "ONLINE.WAV", "Backup/type.wav"}) {
            QFile file(driveC + "/Program Files/Messenger/" + name);
            made = made && file.open(QIODevice::WriteOnly);
        }
        // The drive's folder as the mapping computes it, so that the checks
        // compare like with like.
        made = made && QDir::cleanPath(QFileInfo(prefix + "/dosdevices/c:").symLinkTarget()) == driveC;
        require(made, "the fake Wine prefix could be made", root.path());
    }
};

QString driveFolder(const FakePrefix &fake, QChar letter)
{
    switch (letter.toLower().unicode()) {
    case u'c':
        return fake.driveC;
    case u'd':
        return fake.driveD;
    default:
        return {};
    }
}

QString story(const ResolvedPath &mapped)
{
    return mapped.ok ? mapped.path : QStringLiteral("not mapped (%1): %2").arg(mapped.nowhere).arg(mapped.reason);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    taltrove::fuzzing::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FakePrefix fake;
    const QString text = taltrove::fuzzing::textOf(data, size);
    const ResolvedPath mapped = resolvePathIn(text, fake.prefix);

    // What a message shows is what the user may type again.
    const ResolvedPath shown = resolvePathIn(displayPath(text), fake.prefix);
    require(shown.ok == mapped.ok && shown.path == mapped.path && shown.nowhere == mapped.nowhere,
            "the text as messages show it maps to the same place", text, story(mapped) + " / " + story(shown));
    if (!mapped.ok) {
        require(!mapped.reason.isEmpty(), "a text that is not mapped says why", text);
        require(!mapped.nowhere || hasDriveLetter(text), "only a drive letter can name nowhere", text);
        return 0;
    }
    require(!mapped.path.isEmpty(), "a mapped text names a path", text);

    // A result is a host path in its plainest form: mapped again, it stays.
    const ResolvedPath again = resolvePathIn(mapped.path, fake.prefix);
    require(again.ok && again.path == mapped.path, "a mapped path maps to itself", text,
            mapped.path + " / " + story(again));

    if (hasDriveLetter(text)) {
        const QString folder = driveFolder(fake, text[0]);
        require(!folder.isEmpty(), "only C: and D: are mapped", text, mapped.path);
        require(mapped.path == folder || mapped.path.startsWith(folder + u'/'), "a drive letter stays in its drive",
                text, mapped.path);
        // Nor does it climb out later: the kernel would follow a "..".
        const QStringList names = mapped.path.mid(folder.size()).split(u'/', Qt::SkipEmptyParts);
        require(!names.contains(QStringLiteral("..")) && !names.contains(QStringLiteral(".")),
                "no name below a drive is \".\" or \"..\"", text, mapped.path);
    }
    return 0;
}
