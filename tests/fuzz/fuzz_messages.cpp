// What the step lines and the message boxes show for any name. The name
// comes from the fuzzer as the messenger's folder and the chosen files,
// always behind a drive letter that no prefix maps or a network path, so
// that the backup, the install and the restore run for real and every step
// fails or finds nothing without a file being touched. Checked: every step
// line is one line, and a message box has as many lines for any name as
// for a plain one, none of them longer than for a long plain one.
#include "file_system.h"
#include "fuzz_text.h"
#include "skin_installer.h"
#include "step_messages.h"
#include "step_report.h"

#include <QStringList>

#include <algorithm>

using namespace taltrove::installer;
using taltrove::fuzzing::require;

namespace {

// Names can hold control characters (a newline, an escape, a line
// separator) that would break a line; step lines and message boxes show
// them escaped. Each switch turns its check on for every name, not only
// names without them (set one to false to set a check aside while its
// fault is open).
constexpr bool stepLinesEscapeControlCharacters = true;
constexpr bool messagesEscapeControlCharacters = true;

// A path in a message is shortened whatever its name holds: a lone
// surrogate (Windows names may hold one), once matched by no regular
// expression, or a double quote (a host path may have one), once breaking
// the pairing of the quotes around it.
constexpr bool messagesShortenIllFormedNames = true;
constexpr bool messagesShortenNamesWithQuotes = true;

bool breaksLines(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

struct Run {
    StepResults backup, install, restore;
    Sources sources;
    QString directory;
};

Run runFor(const QString &directory, const QString &name)
{
    Run run;
    run.directory = directory;
    run.sources = {directory + "\\" + name, QString(), QStringLiteral("Q:") + name, QStringLiteral("Q:\\skin\\") + name};
    run.backup = BackupCurrentSkin(directory, run.sources);
    run.install = InstallSkin(directory, run.sources, {});
    run.restore = RestoreSkin(directory);
    return run;
}

QStringList messageLines(const Run &run)
{
    // Every backup step failed, as if the Backup folder could not be used,
    // so that each item's reason shows.
    StepResults refused = run.backup;
    for (StepResult &step : refused)
        step.outcome = StepOutcome::Failed;
    return backupRefusalMessage(refused, run.sources, run.directory).split(u'\n')
        + installFailureMessage(run.install).split(u'\n');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    taltrove::fuzzing::quietQt();
    // No prefix: a drive letter names nowhere, and nothing is looked up.
    qputenv("WINEPREFIX", "/nonexistent/taltrove-fuzz-prefix");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = taltrove::fuzzing::textOf(data, size);
    const bool plain = std::none_of(name.begin(), name.end(), breaksLines);

    // A plain short name, and a plain long one, under each kind of folder.
    static const QString Folders[] = {QStringLiteral("Q:\\"), QStringLiteral("\\\\server\\share\\")};
    static const QList<QStringList> references{messageLines(runFor(Folders[0] + "x", "x")),
                                               messageLines(runFor(Folders[1] + "x", "x"))};
    static const QList<QStringList> longest{
        messageLines(runFor(Folders[0] + QString(300, u'x'), QString(300, u'x'))),
        messageLines(runFor(Folders[1] + QString(300, u'x'), QString(300, u'x')))};

    for (int kind = 0; kind < 2; ++kind) {
        const QString directory = Folders[kind] + name;
        const Run run = runFor(directory, name);
        for (const StepResults *steps : {&run.backup, &run.install, &run.restore}) {
            for (const StepResult &step : *steps) {
                require(displayPath(step.path) == step.path, "a step's path is shown in one form", name, step.path);
                if (!plain && !stepLinesEscapeControlCharacters)
                    continue;
                const QString line = stepLine(step) + u' ' + failureLine(step);
                require(std::none_of(line.begin(), line.end(), breaksLines), "a step line is one line", name, line);
            }
        }
        if (!plain && !messagesEscapeControlCharacters)
            continue;
        const QStringList lines = messageLines(run);
        require(lines.size() == references[kind].size(), "a name adds no line to a message", name, lines.join(u'\n'));
        if ((!name.isValidUtf16() && !messagesShortenIllFormedNames)
            || (name.contains(u'"') && !messagesShortenNamesWithQuotes))
            continue;
        for (qsizetype i = 0; i < lines.size(); ++i)
            require(lines[i].size() <= longest[kind][i].size(), "a name makes no line longer than a long plain name does",
                    name, lines[i]);
    }
    return 0;
}
