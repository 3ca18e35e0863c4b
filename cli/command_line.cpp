#include "command_line.h"

#include "fs_reasons.h"
#include "native_names.h"
#include "skin_match.h"
#include "skin_finder.h"
#include "step_report.h"
#include "unattended.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace taltrove::cli {

namespace {

// The option of each item, in the items' order.
const std::array<const char *, installer::SkinItemCount> SourceOptions{
    "background", "new-email", "buddy-online", "instant-message"};

// The texts below are also the manual page's (dist/taltrove.1): change both.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Displays this help and exits.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Displays the version and exits.")};
    QCommandLineOption directory{QStringLiteral("directory"),
                                 // The default on a line of its own, so that the path is
                                 // never broken between its words.
                                 QStringLiteral("The messenger's folder, read as the wizard's Directory page "
                                                "reads it; an empty or blank DIR is refused. Given alone, the "
                                                "wizard starts with it.\nDefault: %1")
                                     .arg(installer::defaultInstallDirectory()),
                                 QStringLiteral("DIR")};
    std::array<QCommandLineOption, installer::SkinItemCount> sources{
        sourceOption(0), sourceOption(1), sourceOption(2), sourceOption(3)};
    QCommandLineOption backup{QStringLiteral("backup"),
                              QStringLiteral("First saves the messenger's current files into DIR\\Backup, as "
                                             "the wizard's Create Backup does; when a file about to be "
                                             "replaced cannot be saved, nothing is installed.")};
    QCommandLineOption restore{QStringLiteral("restore"),
                               QStringLiteral("Copies each file saved in DIR\\Backup back over the "
                                              "messenger's file; cannot be combined with the four files to "
                                              "install.")};
    QCommandLineOption original{QStringLiteral("original"),
                                QStringLiteral("With --restore, puts back the first copy ever saved of each "
                                               "file, kept in DIR\\Backup\\Original, and for a file with none "
                                               "kept there the one in DIR\\Backup.")};
    QCommandLineOption skin{QStringLiteral("skin"),
                            QStringLiteral("Installs the skin in SKIN, a folder or an archive (zip, 7z, rar, "
                                           "tar.gz and the like, known by its content): each of the four files "
                                           "found there by its messenger name (lvback.gif, newemail.wav, "
                                           "online.wav, type.wav) in any letter case, and as the background "
                                           "the only .gif when there is no lvback.gif. In an archive that holds "
                                           "several skins, name the folder after the archive's name, as in "
                                           "Skins.zip/Red, in any letter case where only one folder is so named; "
                                           "Skins.zip/. is its top folder. An option naming a file wins over it."),
                            QStringLiteral("SKIN")};

    static QCommandLineOption sourceOption(int item)
    {
        const installer::SkinItem &skinItem = installer::skinItems()[item];
        return {QString::fromLatin1(SourceOptions[item]),
                QStringLiteral("Installs FILE as %1, the %2.").arg(skinItem.targetSuffix.mid(1), skinItem.label),
                QStringLiteral("FILE")};
    }
};

QString helpText(QCommandLineParser &parser)
{
    // Without a QCoreApplication the parser cannot know the program's name.
    return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("taltrove"))
        + QStringLiteral(
            "\nWith a file to install or --restore, taltrove works without windows: one line\n"
            "per step on standard output, each failure on standard error. Exit status: 0 when\n"
            "every step worked, 1 when one failed, --restore found no Backup folder,\n"
            "standard output could not be written or this user may not change files in DIR\n"
            "(then nothing is written; on Windows, run it from a prompt opened with \"Run as\n"
            "administrator\"), 2 when the arguments were refused before\n"
            "any work: wrong options, nothing to install, or a --skin folder that cannot be\n"
            "read or holds no skin file (then nothing is written). See taltrove(1) for the\n"
            "details and for how paths are read.\n"
            "\nOn Windows, type taltrove in a command prompt or PowerShell: that runs\n"
            "taltrove.com, which shows its lines in the console, is waited for and sets\n"
            "%ERRORLEVEL% ($LASTEXITCODE). taltrove.exe is for shortcuts and Explorer: it\n"
            "opens no console, and its lines show only when they are redirected to a file\n"
            "or a pipe. Redirected, both write UTF-8.\n");
}

Request usageError(const QString &message)
{
    Request request;
    request.action = Request::Action::UsageError;
    request.text = message;
    return request;
}

#ifndef Q_OS_WIN
// Why argument `at` (escaped) is refused. Once the parser has accepted the
// arguments, it is the value of an option: "--directory=DIR", or the
// argument after "--directory".
QString undecodableArgument(const QStringList &arguments, qsizetype at)
{
    const QString &argument = arguments[at];
    QString option = at > 1 ? arguments[at - 1] : QString();
    QString value = argument;
    if (argument.startsWith(QStringLiteral("--")) && argument.contains(u'=')) {
        option = argument.section(u'=', 0, 0);
        value = argument.section(u'=', 1);
    }
    return option + u' ' + installer::notUtf8Reason(value) + u'.';
}
#endif

void printUsageError(const QString &message)
{
    // The message quotes what was typed: escaped as a step's line is, so
    // that a newline or a terminal's escape in it stays on its one line.
    (void)writeLine(stderr, QStringLiteral("taltrove: %1\nTry 'taltrove --help' for more information.")
                                .arg(installer::escapedForLine(message)));
}

} // namespace

Request parseArguments(const QStringList &arguments)
{
    Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Installs a messenger skin: the contact list picture and three sounds.\n"
                       "With no options the setup wizard starts."));
    parser.addOption(options.help);
    parser.addOption(options.version);
    parser.addOption(options.directory);
    for (const QCommandLineOption &option : options.sources)
        parser.addOption(option);
    parser.addOption(options.backup);
    parser.addOption(options.restore);
    parser.addOption(options.original);
    parser.addOption(options.skin);

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // A stray word is a mistake whatever else was asked, --help included.
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    if (parser.isSet(options.help)) {
        Request request;
        request.action = Request::Action::Help;
        request.text = helpText(parser);
        return request;
    }
    if (parser.isSet(options.version)) {
        Request request;
        request.action = Request::Action::Version;
        request.text = QStringLiteral("Taltrove %1\n").arg(QStringLiteral(TALTROVE_VERSION));
        return request;
    }
    for (const QString &name : parser.optionNames()) {
        if (parser.optionNames().count(name) > 1)
            return usageError(QStringLiteral("--%1 was given more than once.").arg(name));
    }

    // A script's unset variable must not mean the root folder.
    if (parser.isSet(options.directory) && parser.value(options.directory).trimmed().isEmpty()) {
        return usageError(QStringLiteral("--directory \"%1\" names no folder: give the messenger's "
                                         "folder, or leave --directory out for the default one.")
                              .arg(parser.value(options.directory)));
    }

    Request request;
    request.directoryGiven = parser.isSet(options.directory);
    request.directory = request.directoryGiven ? parser.value(options.directory)
                                               : installer::defaultInstallDirectory();
    request.backup = parser.isSet(options.backup);
    bool sourceGiven = false;
    bool sourceFilled = false;
    for (int i = 0; i < installer::SkinItemCount; ++i) {
        sourceGiven = sourceGiven || parser.isSet(options.sources[i]);
        request.sources[i] = parser.value(options.sources[i]);
        sourceFilled = sourceFilled || !request.sources[i].isEmpty();
    }

    // --original only says which copies --restore puts back.
    if (parser.isSet(options.original) && !parser.isSet(options.restore))
        return usageError(QStringLiteral("--original is only used with --restore."));
    request.original = parser.isSet(options.original);

    // --skin: the files come from its folder once it is read (fillFromSkin),
    // so here it counts as a file given.
    if (parser.isSet(options.skin)) {
        if (parser.isSet(options.restore))
            return usageError(QStringLiteral("--restore cannot be combined with --skin."));
        request.skin = parser.value(options.skin);
        for (int i = 0; i < installer::SkinItemCount; ++i)
            request.sourceGiven[i] = parser.isSet(options.sources[i]);
        sourceGiven = sourceFilled = true;
    }

    if (parser.isSet(options.restore)) {
        if (sourceGiven)
            return usageError(QStringLiteral("--restore cannot be combined with --background, --new-email, "
                                             "--buddy-online or --instant-message."));
        // A backup first would overwrite the very copies about to be put back.
        if (request.backup)
            return usageError(QStringLiteral("--restore cannot be combined with --backup."));
        request.action = Request::Action::Restore;
        return request;
    }
    // --backup says the caller wants work done without windows, so it
    // needs something to install as much as an empty source does.
    if (sourceGiven || request.backup) {
        if (!sourceFilled)
            return usageError(QStringLiteral("You have nothing to install"));
        request.action = Request::Action::Install;
        return request;
    }
    // Nothing for the command line to do: the wizard starts, with the
    // folder --directory gave, as other installers' wizards do.
    request.action = Request::Action::Wizard;
    return request;
}

std::optional<QString> wizardDirectory(const QStringList &arguments)
{
    const Request request = parseArguments(arguments);
    if (request.action != Request::Action::Wizard || !request.directoryGiven)
        return std::nullopt;
    return request.directory;
}

namespace {

// A reason after "--skin: ", which goes on in lower case.
QString skinReason(const QString &reason)
{
    return QStringLiteral("--skin: %1%2.").arg(reason.left(1).toLower(), reason.mid(1));
}

// The candidates of --skin SKIN: a folder's files; the files of the one
// folder in an archive that holds a skin, or of the folder named after the
// archive's name; or a skin file itself. False, with the reason in `why`,
// when SKIN is none of these or is ambiguous. `notes` says what an archive
// held that was passed over.
bool skinCandidates(const QString &skin, QList<installer::SkinCandidate> *candidates, QString *why,
                    QStringList *notes)
{
    const installer::FoundSkins found = installer::findSkins({skin}).front();
    for (const installer::FsResult &result : {found.unreadable, found.refused}) {
        if (!result.ok) {
            *why = skinReason(result.reason);
            return false;
        }
    }
    if (found.mustChoose()) {
        // Which one was meant is the user's to say, with a spelling that
        // names each of them.
        *why = QStringLiteral("--skin: \"%1\" holds more than one skin; name the one to install: --skin %2.")
                   .arg(installer::displayPath(skin), installer::folderSpellings(skin, found.skins));
        return false;
    }
    if (found.candidates.isEmpty()) {
        *why = QStringLiteral("--skin: no skin file in \"%1\"%2; looked for %3%4.")
                   .arg(installer::displayPath(skin),
                        found.leftOut.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(found.leftOut),
                        installer::skinFilesLookedFor(),
                        found.innerArchives.isEmpty()
                            ? QString()
                            : QStringLiteral("; ") + installer::escapedForLine(found.innerArchives));
        return false;
    }
    *candidates = found.candidates.front();
    if (found.looseFile) {
        const installer::SkinFiles matched = installer::matchSkinFiles(*candidates);
        if (std::all_of(matched.begin(), matched.end(), [](const QString &file) { return file.isEmpty(); })) {
            *why = QStringLiteral("--skin: \"%1\" is neither a folder, an archive nor a skin file; looked for %2.")
                       .arg(installer::displayPath(skin), installer::skinFilesLookedFor());
            return false;
        }
    }
    *notes = found.passedOver;
    if (!found.leftOut.isEmpty())
        *notes << found.leftOut;
    return true;
}

} // namespace

bool fillFromSkin(Request &request)
{
    if (!request.skin)
        return true;
    QList<installer::SkinCandidate> candidates;
    QStringList notes;
    if (!skinCandidates(*request.skin, &candidates, &request.text, &notes))
        return false;
    const installer::SkinMatch match = installer::matchSkin(candidates);
    const installer::SkinFiles &found = match.files;
    if (std::all_of(found.begin(), found.end(), [](const QString &file) { return file.isEmpty(); })) {
        QStringList why;
        for (const QString &text : match.why) {
            if (!text.isEmpty())
                why << installer::escapedForLine(text);
        }
        request.text = QStringLiteral("--skin: no skin file in \"%1\"%2; looked for %3.")
                           .arg(installer::displayPath(*request.skin),
                                why.isEmpty() ? QString() : QStringLiteral(": ") + why.join(QStringLiteral("; ")),
                                installer::skinFilesLookedFor());
        return false;
    }
    for (int i = 0; i < installer::SkinItemCount; ++i) {
        if (!request.sourceGiven[i]) {
            request.sources[i] = found[i];
            request.skinWhy[i] = match.why[i];
        }
    }
    // What the archive held beside the skin goes with the picture's line.
    if (!notes.isEmpty() && !request.sourceGiven[0]) {
        notes.prepend(request.skinWhy[0]);
        notes.removeAll(QString());
        request.skinWhy[0] = notes.join(QStringLiteral("; "));
    }
    if (std::all_of(request.sources.begin(), request.sources.end(), [](const QString &s) { return s.isEmpty(); })) {
        request.text = QStringLiteral("You have nothing to install");
        return false;
    }
    return true;
}

void holdStandardDescriptors()
{
#ifdef Q_OS_UNIX
    // A descriptor 0, 1 or 2 left closed by the caller (">&-") would be the
    // next file anyone opens, and the lines meant for standard output would
    // be written into it. /dev/null takes its place, opened the wrong way
    // round, so that each write fails and says so (EBADF).
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd)
            ::close(opened); // a lower one was free after all: leave it
    }
#endif
}

#ifdef Q_OS_WIN
// The console twin (taltrove.com) started for the wizard from Explorer or
// the Run box has a console of its own, which would stand empty behind the
// wizard: it goes at once. Started from a prompt, it shares the prompt's
// console, which stays, and the prompt waits for the wizard as for any
// console program. The windowed taltrove.exe has no console to leave.
namespace {
void leaveOwnConsole()
{
    DWORD processes[2];
    if (::GetConsoleWindow() && ::GetConsoleProcessList(processes, 2) == 1)
        ::FreeConsole();
}
} // namespace
#endif

std::optional<int> run(int argc, char **argv)
{
    // Before anything else opens a file.
    holdStandardDescriptors();
    // No arguments: the wizard, with not even a parser in its way.
    if (argc <= 1) {
#ifdef Q_OS_WIN
        leaveOwnConsole();
#endif
        return std::nullopt;
    }
    QStringList arguments;
    QString undecodable;
    for (int i = 0; i < argc; ++i) {
#ifndef Q_OS_WIN
        // Qt reads the arguments as UTF-8, so bytes that are not would reach
        // the system as another name. The parser sees them escaped, which
        // also shows them so in its own messages.
        if (!installer::decodesExactly(argv[i])) {
            arguments << installer::escapedName(argv[i]);
            if (undecodable.isEmpty() && i > 0)
                undecodable = undecodableArgument(arguments, i);
            continue;
        }
#endif
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    Request request = parseArguments(arguments);
    if (!undecodable.isEmpty() && request.action != Request::Action::Help
        && request.action != Request::Action::Version && request.action != Request::Action::UsageError)
        request = usageError(undecodable);

    if (request.action == Request::Action::Wizard) {
#ifdef Q_OS_WIN
        leaveOwnConsole();
#endif
        return std::nullopt;
    }
#ifdef SIGPIPE
    // A reader that goes away must not kill the run between its backup and
    // its install: a failed write says so instead, and is told at the end.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    switch (request.action) {
    case Request::Action::Wizard:
        return std::nullopt;
    case Request::Action::Help:
    case Request::Action::Version:
        // The texts end with a newline of their own.
        if (const int error = writeLine(stdout, request.text.chopped(1))) {
            (void)writeLine(stderr, QStringLiteral("taltrove: ") + outputLost(error));
            return 1;
        }
        return 0;
    case Request::Action::UsageError:
        printUsageError(request.text);
        return 2;
    case Request::Action::Install:
    case Request::Action::Restore:
        break;
    }

    // Paths must arrive intact: on Windows main's argv is in the ANSI code
    // page, and only the application reads the real, wide command line.
    // A core application loads no platform plugin and needs no display.
    QCoreApplication application(argc, argv);
    request = parseArguments(QCoreApplication::arguments());
    if (!fillFromSkin(request)) {
        printUsageError(request.text);
        return 2;
    }
    return runUnattended(request, stdout, stderr);
}

} // namespace taltrove::cli
