// The command line as a script meets it: the real program started as a
// child with no display and no usable platform plugin, against a sandbox
// that holds a Wine prefix, the messenger's folder and a skin.
#ifndef _WIN32 // (Qt's Q_OS_WIN is not defined yet)
#include "displays.h"
#endif
#include "files.h"
#include "sandbox.h"
#include "archives.h"
#include "unprivileged.h"
#include "skin_item.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <array>
#include <tuple>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>
#endif

using namespace taltrove;
using namespace taltrove::testing;
using installer::SkinItemCount;
using L = QStringList;

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QString MessengerFolder = QStringLiteral("drive_c/Program Files/Messenger");

struct Finished {
    int status = -1;
    bool crashed = false;
    QString output;  // standard output
    QStringList out; // the same, line by line
    QString err;
};

// Where standard output goes: a pipe the test reads, a pipe whose reader
// is gone before the first line, /dev/full, or nowhere (descriptor 1
// closed, as with ">&-").
enum class Output { Read, Closed, Full, Shut };

#ifdef Q_OS_LINUX
// A byte that is not UTF-8, written in an argument as U+DC00 plus the byte
// (a lone surrogate, which no real text holds); runProgram() passes it on
// as that byte.
QString rawByte(uchar byte)
{
    return QString(QChar(char16_t(0xDC00 + byte)));
}

QByteArray argumentBytes(const QString &argument)
{
    QByteArray bytes;
    QString text;
    for (QChar c : argument) {
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) {
            bytes += text.toUtf8() + char(c.unicode() - 0xDC00);
            text.clear();
        } else {
            text += c;
        }
    }
    return bytes + text.toUtf8();
}

bool hasRawBytes(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argumentBytes(argument) != argument.toUtf8())
            return true;
    }
    return false;
}

// The folders next to the sandbox's messenger that a name not in UTF-8
// could be read as: "q" holds "msg\xff\xfe" and its look-alike, "msg"
// and two U+FFFD (EF BF BD each), with the messenger's files; "r" holds
// only "msg\xff\xfe". Both "msg\xff\xfe" are empty.
const QString LookAlike = QStringLiteral("q/msg\uFFFD\uFFFD");
const QByteArray Undecodable = "msg\xff\xfe";

bool makeUndecodableFolders(const Sandbox &sandbox)
{
    bool ok = QDir().mkpath(sandbox.path(LookAlike)) && QDir().mkpath(sandbox.path("r"));
    for (int i = 0; i < SkinItemCount; ++i)
        ok = ok && writeFile(sandbox.path(LookAlike + u'/' + SkinFileNames[i]), messengerContent(i));
    for (const char *parent : {"q/", "r/"})
        ok = ok && ::mkdir(QFile::encodeName(sandbox.path(parent)) + Undecodable, 0777) == 0;
    return ok;
}

// What the folders not in UTF-8 hold, by their bytes: nothing, unless
// something was written into them.
QList<QByteArray> undecodableFoldersHold(const Sandbox &sandbox)
{
    QList<QByteArray> names;
    for (const char *parent : {"q/", "r/"}) {
        DIR *dir = ::opendir(QFile::encodeName(sandbox.path(parent)) + Undecodable);
        if (!dir)
            return {"<cannot read " + QByteArray(parent) + ">"};
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names << parent + QByteArray(entry->d_name);
        }
        ::closedir(dir);
    }
    return names;
}
#endif

// Runs the program in the sandbox's working folder, with no display and,
// unless another is asked for, a platform plugin that cannot load: whatever
// needs a window fails. `displays`: NAME=value settings that stand for one.
void prepare(QProcess &child, const Sandbox &sandbox, const QString &platform, const QStringList &displays = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *display : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(display));
    for (const QString &setting : displays)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("WINEPREFIX"), sandbox.path("prefix"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(sandbox.path("cwd"));
}

Finished runProgram(const Sandbox &sandbox, const QStringList &arguments, Output output = Output::Read,
                    const QString &platform = QStringLiteral("none"), const QStringList &displays = {},
                    const QString &program = QStringLiteral(TALTROVE_PROGRAM))
{
    QProcess child;
    prepare(child, sandbox, platform, displays);
#ifdef Q_OS_UNIX
    int ends[2] = {-1, -1};
    if (output == Output::Closed) {
        // Only the child's copy of the writing end stays open: no one will
        // ever read what it writes.
        if (::pipe(ends) == 0) {
            ::close(ends[0]);
            ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
        }
    }
    if (output == Output::Full)
        child.setStandardOutputFile(QStringLiteral("/dev/full"));
#else
    Q_UNUSED(output);
#endif
#ifdef Q_OS_LINUX
    // QProcess passes its arguments as UTF-8: bytes that are not go to the
    // program straight from the child, which QProcess has already set up.
    QByteArrayList rawArguments{QByteArray(TALTROVE_PROGRAM)};
    for (const QString &argument : arguments)
        rawArguments << argumentBytes(argument);
    QByteArrayList rawEnvironment;
    for (const QString &variable : child.processEnvironment().toStringList())
        rawEnvironment << QFile::encodeName(variable);
    std::vector<char *> argv;
    std::vector<char *> envp;
    for (QByteArray &argument : rawArguments)
        argv.push_back(argument.data());
    for (QByteArray &variable : rawEnvironment)
        envp.push_back(variable.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const bool raw = hasRawBytes(arguments);
#else
    [[maybe_unused]] const bool raw = false;
#endif
#ifdef Q_OS_UNIX
    const int writing = ends[1];
    const bool shut = output == Output::Shut;
    if (writing >= 0 || raw || shut) {
        child.setChildProcessModifier([&, writing, raw, shut] {
            if (writing >= 0)
                ::dup2(writing, STDOUT_FILENO);
            if (shut)
                ::close(STDOUT_FILENO);
#ifdef Q_OS_LINUX
            if (raw) {
                ::execve(argv[0], argv.data(), envp.data());
                ::_exit(127);
            }
#endif
        });
    }
#endif
    child.start(program, arguments);
#ifdef Q_OS_UNIX
    if (ends[1] >= 0)
        ::close(ends[1]);
#endif
    Finished finished;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        finished.err = QStringLiteral("<did not finish>");
        return finished;
    }
    finished.crashed = child.exitStatus() == QProcess::CrashExit;
    finished.status = child.exitCode();
    // Lines through a pipe are UTF-8 everywhere; Windows ends them with CR LF.
    finished.output = QString::fromUtf8(child.readAllStandardOutput()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    finished.out = finished.output.split(u'\n', Qt::SkipEmptyParts);
    finished.err = QString::fromUtf8(child.readAllStandardError()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return finished;
}

// One letter per item for what a file holds: M the messenger's original,
// S the skin's file, B a copy saved earlier, O a copy kept in
// Backup/Original earlier still, - nothing.
QByteArray content(QChar letter, int item)
{
    switch (letter.unicode()) {
    case 'M':
        return messengerContent(item);
    case 'S':
        return skinContent(item);
    case 'B':
        return "saved " + SkinFileNames[item].toLatin1();
    case 'O':
        return "first " + SkinFileNames[item].toLatin1();
    default:
        return "<none>";
    }
}

QString letters(const Sandbox &sandbox, const QString &folder)
{
    QString result;
    for (int i = 0; i < SkinItemCount; ++i) {
        const QByteArray found = contentOf(sandbox.path(folder + u'/' + SkinFileNames[i]));
        QChar letter = u'?';
        for (QChar candidate : {u'M', u'S', u'B', u'O', u'-'}) {
            if (found == content(candidate, i))
                letter = candidate;
        }
        result += letter;
    }
    return result;
}

// The Backup folder as a row's "saved" column describes it: letters, "" for
// none, "file" for a file in its place.
bool prepareBackup(const Sandbox &sandbox, const QString &saved)
{
    const QString backup = MessengerFolder + "/Backup";
    if (saved == "file")
        return writeFile(sandbox.path(backup), "not a folder");
    if (saved.isEmpty())
        return true;
    // No Backup folder yet, and a picture that cannot be saved.
    if (saved == "none, lvback.gif a folder") {
        const QString picture = sandbox.path(MessengerFolder + "/lvback.gif");
        return QFile::remove(picture) && QDir().mkdir(picture);
    }
    // "BB-B/O-O-": copies in Backup, then after a slash those in Backup/Original.
    const QString original = backup + "/Original";
    const QString kept = saved.section(u'/', 1);
    bool written = QDir().mkpath(sandbox.path(backup));
    if (!kept.isEmpty())
        written = QDir().mkpath(sandbox.path(original)) && written;
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString copy = sandbox.path(backup + u'/' + SkinFileNames[i]);
        if (saved[i] == u'B' || saved[i] == u'R')
            written = writeFile(copy, content(u'B', i)) && written;
        if (saved[i] == u'R')
            written = QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther) && written;
        if (i < kept.size() && kept[i] == u'O')
            written = writeFile(sandbox.path(original + u'/' + SkinFileNames[i]), content(u'O', i)) && written;
    }
    return written;
}

// The archives of the "@/skins" rows, each file holding what the letter S
// stands for: "Blue Sky.zip" (one skin in a folder), "Skins.7z" (two
// skins, Red and Green), "damaged.zip" (a byte of type.wav's changed),
// and beside them "notes.txt" and "sky.gif".
bool makeSkinArchives(const Sandbox &sandbox)
{
    QList<ArchiveItem> blueSky;
    const QStringList names{"LVBack.GIF", "newemail.wav", "Online.WAV", "type.wav"};
    for (int i = 0; i < SkinItemCount; ++i)
        blueSky << archiveFile("Blue Sky/" + names[i], skinContent(i));
    const QList<ArchiveItem> twoSkins{archiveFile("Red/lvback.gif", skinContent(0)),
                                      archiveFile("Red/online.wav", skinContent(2)),
                                      archiveFile("Green/lvback.gif", skinContent(0)),
                                      archiveFile("Green/type.wav", skinContent(3))};
    bool made = QDir().mkpath(sandbox.path("skins")) && writeArchive(sandbox.path("skins/Blue Sky.zip"), "zip", blueSky)
        && writeArchive(sandbox.path("skins/Skins.7z"), "7z", twoSkins)
        && writeArchive(sandbox.path("skins/damaged.zip"), "zip-stored", blueSky)
        && writeFile(sandbox.path("skins/notes.txt"), "notes") && writeFile(sandbox.path("skins/sky.gif"), skinContent(0));
    QByteArray damaged = contentOf(sandbox.path("skins/damaged.zip"));
    const qsizetype at = damaged.indexOf(skinContent(3));
    made = made && at >= 0;
    if (at >= 0)
        damaged[at] = damaged[at] ^ 0x20;
    return made && writeFile(sandbox.path("skins/damaged.zip"), damaged);
}

// The four lines an install prints for sources given as "S" letters.
QStringList installLines(const QString &given)
{
    QStringList lines;
    for (int i = 0; i < SkinItemCount; ++i)
        lines << SkinFileNames[i] + (given[i] == u'S' ? ": replaced" : ": kept (no file given)");
    return lines;
}

QStringList sameLine(const QString &text)
{
    QStringList lines;
    for (const QString &name : SkinFileNames)
        lines << name + text;
    return lines;
}

// A help or manual page entry: option names as written ("-h, --help",
// "--directory DIR") and the description, its lines joined.
using Entries = QMap<QString, QString>;

QString simplified(QString text)
{
    return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
}

Entries helpEntries(const QString &help)
{
    Entries entries;
    // The options run from "Options:" to the first blank line.
    const QString options = help.section(QStringLiteral("\nOptions:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    const QStringList lines = options.split(u'\n');
    QString names;
    for (const QString &line : std::as_const(lines)) {
        if (line.startsWith(QStringLiteral("  -"))) {
            const qsizetype gap = line.indexOf(QStringLiteral("  "), 2);
            names = simplified(line.mid(2, gap - 2)).remove(u'<').remove(u'>');
            entries[names] = simplified(line.mid(gap));
        } else {
            entries[names] = simplified(entries[names] + u' ' + line);
        }
    }
    return entries;
}

// Roff text with its font changes and escapes undone.
QString roffText(QString text)
{
    text.replace(QRegularExpression(QStringLiteral("\\\\f[BIRP]")), QString());
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.replace(QStringLiteral("\\ "), QStringLiteral(" ")); // a blank that never breaks a line
    text.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
    return text;
}

// What an alternating-font macro prints: its arguments run together, a
// quoted one with its blanks (.BI \-\-directory " DIR" -> --directory DIR).
QString macroText(const QString &line)
{
    static const QRegularExpression argument(QStringLiteral("\"([^\"]*)\"|(\\S+)"));
    QString text;
    auto it = argument.globalMatch(line.section(u' ', 1));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        text += match.hasCaptured(1) ? match.captured(1) : match.captured(2);
    }
    return roffText(text);
}

Entries manEntries(const QString &page)
{
    Entries entries;
    const QStringList lines = page.split(u'\n');
    qsizetype at = lines.indexOf(QStringLiteral(".SH OPTIONS"));
    while (at >= 0 && ++at < lines.size() && !lines[at].startsWith(QStringLiteral(".SH"))) {
        if (lines[at] != QStringLiteral(".TP") || at + 1 >= lines.size())
            continue;
        const QString names = simplified(macroText(lines[++at]));
        QString description;
        while (at + 1 < lines.size() && !lines[at + 1].startsWith(u'.'))
            description += u' ' + roffText(lines[++at]);
        entries[names] = simplified(description);
    }
    return entries;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
    void skinSaysWhy_data();
    void skinSaysWhy();
    void skinsAsPeopleMakeThem_data();
    void skinsAsPeopleMakeThem();
    void unwritableOutput_data();
    void unwritableOutput();
    void oneInstallAtATime_data();
    void oneInstallAtATime();
    void folderRefused_data();
    void folderRefused();
    void helpAndManualPageAgree();
    void wizardStarts_data();
    void wizardStarts();
#ifdef Q_OS_WIN
    void namesOutsideTheCodePage_data();
    void namesOutsideTheCodePage();
    void consoleTwinIsWaitedFor();
#endif
};

void TestCommandLine::run_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@" is the sandbox's root
    // The Backup folder beforehand: letters (R: B, read-only), "" none,
    // "file"; then, after a "/", Backup/Original's letters.
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("out");       // standard output, every line
    QTest::addColumn<QStringList>("err");       // in standard error; none: it stays empty
    // The messenger's files, then the Backup folder's, then, after a
    // second "/", Backup/Original's.
    QTest::addColumn<QString>("after");

    const QString skin = QStringLiteral("@/skin/");
    // The default folder. On Windows "C:" is the real drive, so there the
    // rows name the sandbox's own folder instead (see run()).
    const QString messenger = Sandbox::Messenger;
#ifdef Q_OS_WIN
    const QString anyCase = Sandbox::Messenger.toUpper();
    const QString driveRoot = QStringLiteral("@\\drive_c");
#else
    const QString anyCase = QStringLiteral("c:\\PROGRAM FILES\\messenger");
    const QString driveRoot = QStringLiteral("C:");
#endif
    const L nothingToInstall{"You have nothing to install", "--help"};

    QTest::newRow("install into the default folder, no backup")
        << L{"--background", skin + "lvback.gif", "--instant-message", skin + "type.wav"} << ""
        << 0 << installLines("S--S") << L{} << "SMMS/----";
    QTest::newRow("install with backup, folder in Windows form, any case")
        << L{"--directory", anyCase, "--backup", "--new-email", skin + "newemail.wav",
             "--buddy-online", skin + "online.wav", "--background", "", "--instant-message", ""}
        << "" << 0 << L{"Backup: folder made"} + sameLine(": saved to Backup") + installLines("-SS-") << L{}
        << "MSSM/MMMM";
    QTest::newRow("install, host path, relative source, backup over an older one")
        << L{"--backup", "--directory", "@/" + MessengerFolder, "--background", "../skin/lvback.gif"} << "BBBB"
        << 0
        << L{"Backup: the folder \"@/" + MessengerFolder + "/Backup\" already exists"}
               + sameLine(": saved to Backup (the earlier copy kept in Backup/Original)") + installLines("S---")
        << L{} << "SMMM/MMMM/BBBB";
    // C:\lvback.gif holds what the messenger's lvback.gif holds.
    QTest::newRow("backup keeps the saved copy of a file that already holds its source")
        << L{"--backup", "--background", driveRoot + "\\lvback.gif"} << "BBBB" << 0
        << L{"Backup: the folder \"" + messenger + "\\Backup\" already exists",
             "lvback.gif: \"" + messenger + "\\lvback.gif\" already holds the chosen file, so it is "
             "not saved again",
             "newemail.wav: saved to Backup (the earlier copy kept in Backup\\Original)",
             "online.wav: saved to Backup (the earlier copy kept in Backup\\Original)",
             "type.wav: saved to Backup (the earlier copy kept in Backup\\Original)"}
               + installLines("S---")
        << L{} << "MMMM/BMMM/-BBB";
    // The messenger's own file named as the source, by another spelling:
    // saved like the other three, and then left as it is.
    QTest::newRow("backup of the messenger's own file named as the source")
        << L{"--backup", "--directory", "@/" + MessengerFolder, "--background",
             "@/" + MessengerFolder + "/LVBack.gif"}
        << "" << 0
        << L{"Backup: folder made"} + sameLine(": saved to Backup")
               + L{"lvback.gif: unchanged (already this file)"} + installLines("----").mid(1)
        << L{} << "MMMM/MMMM";
    // A copy kept in Original stays, whatever replaces the one in Backup.
    QTest::newRow("backup over older copies, some already kept in Original")
        << L{"--backup", "--directory", "@/" + MessengerFolder, "--background", skin + "lvback.gif"}
        << "BBB-/O-O-" << 0
        << L{"Backup: the folder \"@/" + MessengerFolder + "/Backup\" already exists",
             "lvback.gif: saved to Backup", "newemail.wav: saved to Backup (the earlier copy kept in Backup/Original)",
             "online.wav: saved to Backup", "type.wav: saved to Backup"}
               + installLines("S---")
        << L{} << "SMMM/MMMM/OBO-";
    // By another spelling of its name: nothing to copy.
    QTest::newRow("a file onto itself")
        << L{"--background", skin + "lvback.gif", "--new-email", anyCase + "\\NEWEMAIL.WAV"} << "" << 0
        << L{"lvback.gif: replaced", "newemail.wav: unchanged (already this file)",
             "online.wav: kept (no file given)", "type.wav: kept (no file given)"}
        << L{} << "SMMM/----";
    QTest::newRow("one source missing: the rest installed, status 1")
        << L{"--background", skin + "lvback.gif", "--new-email", skin + "gone.wav"} << "" << 1
        << L{"lvback.gif: replaced", "newemail.wav: could not be replaced", "online.wav: kept (no file given)",
             "type.wav: kept (no file given)"}
        << L{"taltrove: cannot replace " + messenger + "\\newemail.wav: ", "gone.wav"} << "SMMM/----";
#ifndef Q_OS_WIN // Windows allows no control character in a name.
    // A name is shown with its control characters escaped, so that it can
    // never split a step's line or forge one of its own.
    QTest::newRow("a newline in a missing source's name")
        << L{"--new-email", skin + "gone\nlvback.gif: replaced"} << "" << 1
        << L{"lvback.gif: kept (no file given)", "newemail.wav: could not be replaced",
             "online.wav: kept (no file given)", "type.wav: kept (no file given)"}
        << L{"taltrove: cannot replace " + messenger + "\\newemail.wav: ", "gone\\nlvback.gif: replaced\""}
        << "MMMM/----";
    QTest::newRow("a tab and an escape in a missing source's name")
        << L{"--new-email", skin + "gone\tnew\x1b[2J.wav"} << "" << 1
        << L{"lvback.gif: kept (no file given)", "newemail.wav: could not be replaced",
             "online.wav: kept (no file given)", "type.wav: kept (no file given)"}
        << L{"gone\\tnew\\x1b[2J.wav\""} << "MMMM/----";
    QTest::newRow("a DEL and a C1 control in the folder's name, on every backup line")
        << L{"--backup", "--directory", QStringLiteral("@/gone\x7f\u009b2J"), "--background", skin + "lvback.gif"}
        << "" << 1
        << L{"Backup: nothing to save: The folder \"@/gone\\x7f\\x9b2J\" does not exist"}
               + sameLine(": nothing to save: The folder \"@/gone\\x7f\\x9b2J\" does not exist")
               + L{"lvback.gif: could not be replaced"} + installLines("----").mid(1)
        << L{"taltrove: cannot replace @/gone\\x7f\\x9b2J/lvback.gif: "} << "MMMM/----";
    QTest::newRow("a newline in the folder's name, on every backup line")
        << L{"--backup", "--directory", "@/gone\nlvback.gif: replaced", "--background", skin + "lvback.gif"}
        << "" << 1
        << L{"Backup: nothing to save: The folder \"@/gone\\nlvback.gif: replaced\" does not exist"}
               + sameLine(": nothing to save: The folder \"@/gone\\nlvback.gif: replaced\" does not exist")
               + L{"lvback.gif: could not be replaced"} + installLines("----").mid(1)
        << L{"taltrove: cannot replace @/gone\\nlvback.gif: replaced/lvback.gif: "} << "MMMM/----";
#endif
    // DEL, and U+009B: the escape that starts a command on 8-bit terminals.
    QTest::newRow("a DEL and a C1 control in a missing source's name")
        << L{"--new-email", skin + QStringLiteral("gone\x7fnew\u009b2J.wav")} << "" << 1
        << L{"lvback.gif: kept (no file given)", "newemail.wav: could not be replaced",
             "online.wav: kept (no file given)", "type.wav: kept (no file given)"}
        << L{"taltrove: cannot replace " + messenger + "\\newemail.wav: ", "gone\\x7fnew\\x9b2J.wav\""}
        << "MMMM/----";
    // The line separator breaks a line in a window's text as a newline does.
    QTest::newRow("a line separator in a missing source's name")
        << L{"--new-email", skin + QStringLiteral("gone\u2028new.wav")} << "" << 1
        << L{"lvback.gif: kept (no file given)", "newemail.wav: could not be replaced",
             "online.wav: kept (no file given)", "type.wav: kept (no file given)"}
        << L{"taltrove: cannot replace " + messenger + "\\newemail.wav: ", "gone\\u2028new.wav\""}
        << "MMMM/----";
    QTest::newRow("a failed backup blocks the install")
        << L{"--backup", "--background", skin + "lvback.gif"} << "file" << 1
        << L{"Backup: folder could not be made"} + sameLine(": could not be saved to Backup")
        << L{"taltrove: cannot make " + messenger + "\\Backup: ", "not a folder",
             "taltrove: cannot save " + messenger + "\\Backup\\lvback.gif: ", "nothing was installed"}
        << "MMMM/file";
    // The file that is not replaced is at no risk, so the install goes on;
    // the status still tells the script that its backup is not all there.
    QTest::newRow("a failed backup of a file not replaced: installed, status 1")
        << L{"--backup", "--background", skin + "lvback.gif"} << "--R-" << 1
        << L{"Backup: the folder \"" + messenger + "\\Backup\" already exists", "lvback.gif: saved to Backup",
             "newemail.wav: saved to Backup", "online.wav: could not be saved to Backup",
             "type.wav: saved to Backup"}
               + installLines("S---")
        << L{"taltrove: cannot save " + messenger + "\\Backup\\online.wav: ", "is read-only"} << "SMMM/MMBM";
    QTest::newRow("missing folder")
        << L{"--directory", "@/nowhere", "--background", skin + "lvback.gif"} << "" << 1
        << L{"lvback.gif: could not be replaced"} + installLines("----").mid(1)
        << L{"taltrove: cannot replace @/nowhere/lvback.gif: ", "does not exist"} << "MMMM/----";
    QTest::newRow("restore what was saved, keep the rest")
        << L{"--restore"} << "B-B-" << 0
        << L{"lvback.gif: restored from Backup", "newemail.wav: kept (no copy in Backup)",
             "online.wav: restored from Backup", "type.wav: kept (no copy in Backup)"}
        << L{} << "BMBM/B-B-";
    // No Backup folder: most likely the wrong folder, and nothing restored.
    QTest::newRow("restore with no Backup folder")
        << L{"--directory", messenger, "--restore"} << "" << 1 << sameLine(": kept (no Backup folder)")
        << L{"taltrove: nothing was restored: there is no Backup folder in \"" + messenger + "\"\n"}
        << "MMMM/----";
    QTest::newRow("restore the originals with no Backup folder")
        << L{"--restore", "--original", "--directory", "@/" + MessengerFolder} << "" << 1
        << sameLine(": kept (no Backup folder)")
        << L{"taltrove: nothing was restored: there is no Backup folder in \"@/" + MessengerFolder + "\"\n"}
        << "MMMM/----";
    QTest::newRow("restore the originals, from Backup where none was kept")
        << L{"--restore", "--original"} << "BB-B/O-O-" << 0
        << L{"lvback.gif: restored from Backup\\Original", "newemail.wav: restored from Backup",
             "online.wav: restored from Backup\\Original", "type.wav: restored from Backup"}
        << L{} << "OBOB/BB-B/O-O-";
    QTest::newRow("restore the originals, host path, no Original folder")
        << L{"--original", "--directory", "@/" + MessengerFolder, "--restore"} << "B-B-" << 0
        << L{"lvback.gif: restored from Backup", "newemail.wav: kept (no copy in Backup)",
             "online.wav: restored from Backup", "type.wav: kept (no copy in Backup)"}
        << L{} << "BMBM/B-B-/----";
    QTest::newRow("restore the originals, host path")
        << L{"--directory", "@/" + MessengerFolder, "--restore", "--original"} << "B---/OO--" << 0
        << L{"lvback.gif: restored from Backup/Original", "newemail.wav: restored from Backup/Original",
             "online.wav: kept (no copy in Backup)", "type.wav: kept (no copy in Backup)"}
        << L{} << "OOMM/B---/OO--";
    QTest::newRow("restore into a missing folder")
        << L{"--directory", "@/nowhere", "--restore"} << "" << 1 << sameLine(": could not be restored")
        << L{"taltrove: cannot restore @/nowhere/lvback.gif: ", "does not exist"} << "MMMM/----";

    // --skin: the four files found in one folder by their names; the lines
    // say which file each item got.
    QStringList fromSkin;
    for (const QString &name : SkinFileNames)
        fromSkin << name + ": replaced (from @/skin/" + name + ")";
    QTest::newRow("--skin fills the four") << L{"--skin", "@/skin"} << "" << 0 << fromSkin << L{} << "SSSS/----";
    QTest::newRow("--skin, an option naming a file wins over it")
        << L{"--instant-message", "", "--skin", "@/skin", "--background", driveRoot + "\\lvback.gif"} << "" << 0
        << L{"lvback.gif: replaced (from " + driveRoot + "\\lvback.gif)", fromSkin[1], fromSkin[2],
             "type.wav: kept (no file given)"}
        << L{} << "MSSM/----";
    // The messenger's own folder as the skin: every file is already there.
    QStringList alreadyThere;
    for (const QString &name : SkinFileNames)
        alreadyThere << name + ": unchanged (already @/" + MessengerFolder + "/" + name + ")";
    QTest::newRow("--skin naming the messenger's own folder")
        << L{"--skin", "@/" + MessengerFolder, "--directory", "@/" + MessengerFolder} << "" << 0 << alreadyThere
        << L{} << "MMMM/----";
    // The files saved in Backup, put back by hand; the folder lacks two.
    const QString backupFolder = "@/" + MessengerFolder + "/Backup";
    QTest::newRow("--skin with two files of the four, and a backup")
        << L{"--skin", backupFolder, "--backup"} << "B-B-" << 0
        << L{"Backup: the folder \"" + messenger + "\\Backup\" already exists",
             "lvback.gif: \"" + messenger + "\\Backup\\lvback.gif\" is one of the chosen files, so it is kept as it is",
             "newemail.wav: saved to Backup",
             "online.wav: \"" + messenger + "\\Backup\\online.wav\" is one of the chosen files, so it is kept as it is",
             "type.wav: saved to Backup",
             "lvback.gif: replaced (from " + backupFolder + "/lvback.gif)",
             "newemail.wav: kept (none found in the skin folder)",
             "online.wav: replaced (from " + backupFolder + "/online.wav)",
             "type.wav: kept (none found in the skin folder)"}
        << L{} << "BMBM/BMBM";

    // --skin with an archive: the skin read where it lies, each line naming
    // the archive and the entry. An entry's name keeps its slashes on every
    // system: "|" stands for them, so that expand() leaves them be.
    const QString blueSky = QStringLiteral("@/skins/Blue Sky.zip");
    QTest::newRow("--skin with an archive")
        << L{"--skin", blueSky} << "" << 0
        << L{"lvback.gif: replaced (from " + blueSky + ": Blue Sky|LVBack.GIF)",
             "newemail.wav: replaced (from " + blueSky + ": Blue Sky|newemail.wav)",
             "online.wav: replaced (from " + blueSky + ": Blue Sky|Online.WAV)",
             "type.wav: replaced (from " + blueSky + ": Blue Sky|type.wav)"}
        << L{} << "SSSS/----";
    QTest::newRow("--skin with a folder after an archive's name")
        << L{"--skin", "@/skins/Skins.7z/Red", "--backup"} << "" << 0
        << L{"Backup: folder made"} + sameLine(": saved to Backup")
               + L{"lvback.gif: replaced (from @/skins/Skins.7z: Red|lvback.gif)",
                   "newemail.wav: kept (none found in the skin folder)",
                   "online.wav: replaced (from @/skins/Skins.7z: Red|online.wav)",
                   "type.wav: kept (none found in the skin folder)"}
        << L{} << "SMSM/MMMM";
    QTest::newRow("--skin with a skin file") << L{"--skin", "@/skins/sky.gif"} << "" << 0
                                            << L{"lvback.gif: replaced (from @/skins/sky.gif)",
                                                 "newemail.wav: kept (none found in the skin folder)",
                                                 "online.wav: kept (none found in the skin folder)",
                                                 "type.wav: kept (none found in the skin folder)"}
                                            << L{} << "SMMM/----";
    // Every entry is checked before the backup: nothing is written at all.
    QTest::newRow("--skin with a damaged archive, and a backup")
        << L{"--skin", "@/skins/damaged.zip", "--backup"} << "" << 1
        << L{"Backup: not tried, as a chosen file cannot be used"}
               + sameLine(": not tried, as a chosen file cannot be used")
        << L{"Blue Sky/type.wav\" is damaged: ", "nothing was saved or installed"} << "MMMM/----";

    // Usage errors: status 2, the reason on standard error, nothing written.
    QTest::newRow("--skin with an archive of two skins")
        << L{"--skin", "@/skins/Skins.7z"} << "" << 2 << L{}
        << L{"--skin: \"@/skins/Skins.7z\" holds more than one skin; name the one to install: --skin "
             "\"@/skins/Skins.7z/Green\" or \"@/skins/Skins.7z/Red\"."}
        << "MMMM/----";
    QTest::newRow("--skin with a folder an archive lacks")
        << L{"--skin", "@/skins/Skins.7z/Blue"} << "" << 2 << L{}
        << L{"--skin: \"@/skins/Skins.7z\" has no folder \"Blue\""} << "MMMM/----";
    QTest::newRow("--skin with a file that is neither folder, archive nor skin file")
        << L{"--skin", "@/skins/notes.txt"} << "" << 2 << L{}
        << L{"--skin: \"@/skins/notes.txt\" is neither a folder, an archive nor a skin file"} << "MMMM/----";
    // The sandbox's root holds skin files only in its subfolders.
    QTest::newRow("--skin with no skin file of its own")
        << L{"--skin", "@", "--backup"} << "" << 2 << L{}
        << L{"--skin: no skin file in", "looked for lvback.gif", "--help"} << "MMMM/----";
    QTest::newRow("--skin with no folder") << L{"--skin", "@/nowhere"} << "" << 2 << L{}
                                          << L{"--skin: ", "does not exist"} << "MMMM/----";
    QTest::newRow("--skin with nothing left to install")
        << L{"--skin", "@/skin", "--background", "", "--new-email", "", "--buddy-online", "",
             "--instant-message", ""}
        << "" << 2 << L{} << nothingToInstall << "MMMM/----";
    QTest::newRow("--skin with --restore") << L{"--restore", "--skin", "@/skin"} << "BBBB" << 2 << L{}
                                           << L{"--restore cannot be combined with --skin"} << "MMMM/BBBB";
    QTest::newRow("unknown option") << L{"--colour", "blue"} << "B-B-" << 2 << L{} << L{"'colour'", "--help"}
                                    << "MMMM/B-B-";
    QTest::newRow("stray argument") << L{"--backup", "lvback.gif"} << "" << 2 << L{} << L{"'lvback.gif'"}
                                    << "MMMM/----";
    QTest::newRow("option without its value") << L{"--background"} << "" << 2 << L{} << L{"--background"}
                                              << "MMMM/----";
    QTest::newRow("option given twice")
        << L{"--background", skin + "lvback.gif", "--background", skin + "type.wav"} << "" << 2 << L{}
        << L{"--background was given more than once"} << "MMMM/----";
    QTest::newRow("backup with nothing to install") << L{"--backup"} << "" << 2 << L{} << nothingToInstall
                                                    << "MMMM/----";
    QTest::newRow("only empty sources")
        << L{"--backup", "--background", "", "--instant-message", ""} << "" << 2 << L{} << nothingToInstall
        << "MMMM/----";
    QTest::newRow("restore with a source")
        << L{"--restore", "--background", skin + "lvback.gif"} << "BBBB" << 2 << L{}
        << L{"--restore cannot be combined with --background"} << "MMMM/BBBB";
    QTest::newRow("restore with backup") << L{"--restore", "--backup"} << "BBBB" << 2 << L{}
                                         << L{"--restore cannot be combined with --backup"} << "MMMM/BBBB";
    QTest::newRow("version with a stray argument") << L{"--version", "extra"} << "" << 2 << L{}
                                                   << L{"'extra'", "--help"} << "MMMM/----";
    QTest::newRow("help with a stray argument") << L{"extra", "--help"} << "" << 2 << L{} << L{"'extra'"}
                                                << "MMMM/----";

    QTest::newRow("original without restore")
        << L{"--original", "--background", skin + "lvback.gif"} << "B---/O---" << 2 << L{}
        << L{"--original is only used with --restore"} << "MMMM/B---/O---";
    QTest::newRow("original alone") << L{"--original"} << "" << 2 << L{}
                                    << L{"--original is only used with --restore"} << "MMMM/----";
    QTest::newRow("restore the originals with backup")
        << L{"--restore", "--original", "--backup"} << "BBBB/O---" << 2 << L{}
        << L{"--restore cannot be combined with --backup"} << "MMMM/BBBB/O---";
    // An unset variable in a script: not the root folder. (A missing source,
    // so that a program which took it for the root would write nothing there.)
    QTest::newRow("empty directory")
        << L{"--directory", "", "--background", skin + "missing.gif"} << "" << 2 << L{}
        << L{"--directory \"\" names no folder", "--help"} << "MMMM/----";
    QTest::newRow("empty directory, one argument, restore")
        << L{"--directory=", "--restore"} << "BBBB" << 2 << L{} << L{"--directory \"\" names no folder"}
        << "MMMM/BBBB";
    QTest::newRow("blank directory") << L{"--directory", "  \t", "--restore"} << "BBBB" << 2 << L{}
                                     << L{"--directory \"  \\t\" names no folder"} << "MMMM/BBBB";
    QTest::newRow("empty directory, wizard") << L{"--directory", ""} << "" << 2 << L{}
                                             << L{"names no folder"} << "MMMM/----";
#ifndef Q_OS_WIN
    // What was typed is quoted escaped, as in a step's line: the message
    // stays on its line, and a terminal's escape does nothing.
    QTest::newRow("a newline as the directory")
        << L{"--directory", "\n", "--restore"} << "BBBB" << 2 << L{}
        << L{"taltrove: --directory \"\\n\" names no folder: give the messenger's folder, or leave "
             "--directory out for the default one.\nTry 'taltrove --help'"}
        << "MMMM/BBBB";
    QTest::newRow("a newline in the skin folder's name")
        << L{"--skin", "@/no\nskin"} << "" << 2 << L{}
        << L{"taltrove: --skin: the folder \"@/no\\nskin\" does not exist.\nTry 'taltrove --help'"}
        << "MMMM/----";
    QTest::newRow("a terminal's escape in an unknown option")
        << L{"--colour\x1b[2J"} << "" << 2 << L{} << L{"taltrove: Unknown option 'colour\\x1b[2J'.\nTry"}
        << "MMMM/----";
#endif
#ifdef Q_OS_LINUX
    // A name whose bytes are not UTF-8 reads as its look-alike: refused,
    // whether or not the look-alike is there, shown with its bytes escaped.
    const QString undecodable = "msg" + rawByte(0xff) + rawByte(0xfe);
    const QString notUtf8 = "\" has a name that is not valid UTF-8";
    QTest::newRow("directory not UTF-8, look-alike there")
        << L{"--directory", "@/q/" + undecodable, "--new-email", skin + "newemail.wav"} << "" << 2 << L{}
        << L{"--directory \"@/q/msg\\xff\\xfe" + notUtf8, "--help"} << "MMMM/----";
    QTest::newRow("directory not UTF-8, no look-alike")
        << L{"--backup", "--directory", "@/r/" + undecodable, "--new-email", skin + "newemail.wav"} << "" << 2
        << L{} << L{"--directory \"@/r/msg\\xff\\xfe" + notUtf8} << "MMMM/----";
    QTest::newRow("directory not UTF-8, one argument, restore")
        << L{"--directory=@/q/" + undecodable, "--restore"} << "" << 2 << L{}
        << L{"--directory \"@/q/msg\\xff\\xfe" + notUtf8} << "MMMM/----";
    QTest::newRow("directory not UTF-8, wizard") << L{"--directory", "@/q/" + undecodable} << "" << 2 << L{}
                                                 << L{"msg\\xff\\xfe" + notUtf8} << "MMMM/----";
    QTest::newRow("source not UTF-8")
        << L{"--background", skin + "lvback.gif", "--instant-message", "@/q/" + undecodable + "/type.wav"} << ""
        << 2 << L{} << L{"--instant-message \"@/q/msg\\xff\\xfe/type.wav" + notUtf8} << "MMMM/----";
    QTest::newRow("stray argument not UTF-8") << L{"--restore", undecodable} << "" << 2 << L{}
                                              << L{"'msg\\xff\\xfe'"} << "MMMM/----";
#endif

    QTest::newRow("version, over everything else")
        << L{"--restore", "-v"} << "BBBB" << 0 << L{"Taltrove 1.0.0.0"} << L{} << "MMMM/BBBB";
}

void TestCommandLine::run()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, saved);
    QFETCH(int, status);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(QString, after);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString backup = MessengerFolder + "/Backup";
    QVERIFY(prepareBackup(sandbox, saved));
#ifdef Q_OS_WIN
    // The default folder is the real C:\Program Files\Messenger here.
    if (std::none_of(arguments.cbegin(), arguments.cend(),
                     [](const QString &argument) { return argument.startsWith("--directory"); }))
        arguments = L{"--directory", Sandbox::Messenger} + arguments;
#endif
    for (QString &argument : arguments)
        argument = sandbox.expand(argument);
#ifdef Q_OS_LINUX
    QVERIFY(makeUndecodableFolders(sandbox));
#endif
    if (arguments.join(u' ').contains(sandbox.expand("@/skins/")))
        QVERIFY(makeSkinArchives(sandbox));
    const Sandbox::Snapshot before = sandbox.snapshot();
    const RootWatch root;

    const Finished finished = runProgram(sandbox, arguments);

    QCOMPARE(root.appeared(), QStringList{});
    QCOMPARE(finished.crashed, false);
#ifdef Q_OS_LINUX
    QCOMPARE(undecodableFoldersHold(sandbox), QList<QByteArray>{});
#endif
    QCOMPARE(finished.status, status);
    QStringList expectedOut;
    for (const QString &line : std::as_const(out))
        expectedOut << sandbox.expand(line).replace(u'|', u'/');
    QCOMPARE(finished.out, expectedOut);
    if (err.isEmpty())
        QCOMPARE(finished.err, QString());
    for (const QString &part : std::as_const(err)) {
        if (!finished.err.contains(sandbox.expand(part)))
            QFAIL(qPrintable(
                QStringLiteral("standard error lacks \"%1\":\n%2").arg(sandbox.expand(part), finished.err)));
    }
    const QString backupState = saved == "file" ? QStringLiteral("file") : letters(sandbox, backup);
    QString state = letters(sandbox, MessengerFolder) + u'/' + backupState;
    if (after.count(u'/') == 2)
        state += u'/' + letters(sandbox, backup + "/Original");
    QCOMPARE(state, after);
    // Nothing is written outside the messenger's folder, and nothing at
    // all when the arguments were refused.
    const QStringList allowed = status == 2 ? QStringList{} : QStringList{MessengerFolder};
    QCOMPARE(Sandbox::changes(before, sandbox.snapshot(), allowed), QStringList{});
}

// The archives tools/make-skin-archives.sh made with Debian's archivers,
// as people make them: a Mac's zip, Explorer's, 7-Zip's, a preview beside
// the skin, a tar of Latin-1 names. Each skin file ends with its tag.
void TestCommandLine::skinsAsPeopleMakeThem_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@/made" holds the archives
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("out"); // in standard output
    QTest::addColumn<QStringList>("err"); // in standard error; none: it stays empty
    // The tag each messenger file ends with, "|"-separated; "M" its own.
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("backupMade");

    const auto skin = [](const QString &tag) {
        return QStringList{tag + "/lvback.gif", tag + "/newemail.wav", tag + "/online.wav", tag + "/type.wav"}.join(
            u'|');
    };
    const QString untouched = "M|M|M|M";
    QTest::newRow("a Mac's zip of a folder") << L{"--skin", "@/made/mac-folder.zip"} << 0
                                             << L{"lvback.gif: replaced (from @/made/mac-folder.zip: sunset|lvback.gif)"}
                                             << L{} << skin("sunset") << false;
    QTest::newRow("a Mac's __MACOSX folder named")
        << L{"--skin", "@/made/mac-folder.zip/__MACOSX/sunset"} << 2 << L{}
        << L{"has no folder \"__MACOSX|sunset\"", "are \"@/made/mac-folder.zip/sunset\""} << untouched << false;
    QTest::newRow("a Mac's zip of four files") << L{"--skin", "@/made/mac-items.zip", "--backup"} << 0
                                              << L{"Backup: folder made"} << L{} << skin("items") << true;
    QTest::newRow("the top folder named with a dot") << L{"--skin", "@/made/mac-items.zip/."} << 0 << L{} << L{}
                                                     << skin("items") << false;
    QTest::newRow("the top folder named with a slash") << L{"--skin", "@/made/mac-items.zip/"} << 0 << L{} << L{}
                                                       << skin("items") << false;
    QTest::newRow("7-Zip, a preview at the top")
        << L{"--skin", "@/made/preview.7z"} << 0
        << L{"lvback.gif: replaced (from @/made/preview.7z: Blue Sky|lvback.gif); preview.gif was not taken: "
             "a picture alone is no skin beside one"}
        << L{} << skin("Blue Sky") << false;
    QTest::newRow("a Screenshots folder in the skin")
        << L{"--skin", "@/made/screenshots.zip"} << 0 << L{} << L{} << skin("Blue Sky") << false;
    QTest::newRow("a folder named in other letter case") << L{"--skin", "@/made/two.zip/red"} << 0 << L{} << L{}
                                                         << skin("Red") << false;
    QTest::newRow("two skins, each spelled as it works")
        << L{"--skin", "@/made/two.zip"} << 2 << L{}
        << L{"--skin: \"@/made/two.zip\" holds more than one skin; name the one to install: --skin "
             "\"@/made/two.zip/Green\" or \"@/made/two.zip/Red\"."}
        << untouched << false;
    QTest::newRow("a folder the archive lacks")
        << L{"--skin", "@/made/two.zip/Blue"} << 2 << L{}
        << L{"--skin: \"@/made/two.zip\" has no folder \"Blue\"; the folders with files in it are "
             "\"@/made/two.zip/Green\" and \"@/made/two.zip/Red\"."}
        << untouched << false;
    QTest::newRow("a tar.gz of Latin-1 names") << L{"--skin", "@/made/latin1.tar.gz"} << 0
                                               << L{QStringLiteral("(from @/made/latin1.tar.gz: Caf\u00e9 Skin|lvback.gif)")}
                                               << L{} << skin("Cafe Skin") << false;
    QTest::newRow("Explorer's zip, names in code page 437")
        << L{"--skin", "@/made/explorer-cp437.zip"} << 0
        << L{QStringLiteral("(from @/made/explorer-cp437.zip: Caf\u00e9 Skin|type.wav)")} << L{} << skin("Cafe Skin")
        << false;
    QTest::newRow("a zip inside a zip") << L{"--skin", "@/made/nested.zip"} << 2 << L{}
                                        << L{"it holds another archive, \"Blue Sky.zip\""} << untouched << false;
    // The archive's fault, not the Backup folder's: nothing is made.
    QTest::newRow("a damaged zip, with a backup")
        << L{"--skin", "@/made/damaged.zip", "--backup"} << 1
        << L{"Backup: not tried, as a chosen file cannot be used"}
        << L{"Blue Sky/type.wav\" is damaged", "nothing was saved or installed, because a chosen file cannot be used"}
        << untouched << false;
}

void TestCommandLine::skinsAsPeopleMakeThem()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(QString, installed);
    QFETCH(bool, backupMade);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QDir().mkpath(sandbox.path("made")));
    for (const QFileInfo &made : QDir(QStringLiteral(TALTROVE_SKIN_ARCHIVES)).entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(made.filePath(), sandbox.path("made/" + made.fileName())));
#ifdef Q_OS_WIN
    arguments = L{"--directory", Sandbox::Messenger} + arguments;
#endif
    for (QString &argument : arguments)
        argument = sandbox.expand(argument);

    const Finished finished = runProgram(sandbox, arguments);

    QCOMPARE(finished.crashed, false);
    QVERIFY2(finished.status == status, qPrintable(finished.output + finished.err));
    for (const QString &part : std::as_const(out)) {
        // An entry's name keeps its slashes on every system: "|" stands for them.
        const QString line = sandbox.expand(part).replace(u'|', u'/');
        if (!finished.output.contains(line))
            QFAIL(qPrintable(QStringLiteral("standard output lacks \"%1\":\n%2").arg(part, finished.output)));
    }
    if (err.isEmpty())
        QCOMPARE(finished.err, QString());
    for (const QString &part : std::as_const(err)) {
        const QString line = sandbox.expand(part).replace(u'|', u'/');
        if (!finished.err.contains(line))
            QFAIL(qPrintable(QStringLiteral("standard error lacks \"%1\":\n%2").arg(line, finished.err)));
    }
    const QStringList tags = installed.split(u'|');
    for (int i = 0; i < SkinItemCount; ++i) {
        const QByteArray now = contentOf(sandbox.path(MessengerFolder + u'/' + SkinFileNames[i]));
        if (tags[i] == "M")
            QCOMPARE(now, messengerContent(i));
        else
            QVERIFY2(now.endsWith(tags[i].toUtf8()), qPrintable(SkinFileNames[i] + ": " + QString::fromLatin1(now.right(40))));
    }
    QCOMPARE(QFileInfo::exists(sandbox.path(MessengerFolder + "/Backup")), backupMade);
}

void TestCommandLine::skinSaysWhy_data()
{
    // The folder "@/why": its files, each holding the skin's file for its
    // item's name in any case; "name>target" a link (relative to the folder).
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("out"); // standard output, every line
    QTest::addColumn<QString>("err");     // in standard error; none: it stays empty
    QTest::addColumn<QString>("after");   // the messenger's files

    const QString none = ": kept (none found in the skin folder)";
    const QString twoPictures = "two pictures (a.gif, b.gif) and no lvback.gif, so none was taken";
    QTest::newRow("two pictures and no lvback.gif")
        << L{"a.gif", "b.gif", "online.wav"} << 0
        << L{"lvback.gif: kept; " + twoPictures, "newemail.wav" + none, "online.wav: replaced (from @/why/online.wav)",
             "type.wav" + none}
        << "" << "MMSM";
    QTest::newRow("two pictures alone")
        << L{"a.gif", "b.gif"} << 2 << L{}
        << "--skin: no skin file in \"@/why\": " + twoPictures + "; looked for lvback.gif" << "MMMM";
#ifdef Q_OS_UNIX
    // Windows names ignore letter case, and links need rights there.
    QTest::newRow("the exact spelling")
        << L{"lvback.gif", "LVBACK.GIF", "type.wav"} << 0
        << L{"lvback.gif: replaced (from @/why/lvback.gif); lvback.gif taken; LVBACK.GIF left", "newemail.wav" + none,
             "online.wav" + none, "type.wav: replaced (from @/why/type.wav)"}
        << "" << "SMMS";
    QTest::newRow("a link out of the folder")
        << L{"lvback.gif>../skin/lvback.gif", "type.wav"} << 0
        << L{"lvback.gif: kept; lvback.gif leads outside the skin folder, so it was not taken", "newemail.wav" + none,
             "online.wav" + none, "type.wav: replaced (from @/why/type.wav)"}
        << "" << "MMMS";
    QTest::newRow("a link out of the folder alone")
        << L{"lvback.gif>../skin/lvback.gif"} << 2 << L{}
        << "--skin: no skin file in \"@/why\": lvback.gif leads outside the skin folder, so it was not taken; "
           "looked for"
        << "MMMM";
#endif
}

// With --skin the lines, or the refusal, say why the folder gave an item
// the file it did, or none, where it held a choice.
void TestCommandLine::skinSaysWhy()
{
    QFETCH(QStringList, entries);
    QFETCH(int, status);
    QFETCH(QStringList, out);
    QFETCH(QString, err);
    QFETCH(QString, after);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QDir().mkpath(sandbox.path("why")));
    for (const QString &entry : std::as_const(entries)) {
        const QString name = entry.section(u'>', 0, 0);
        if (entry.contains(u'>')) {
            QVERIFY(QFile::link(entry.section(u'>', 1), sandbox.path("why/" + name)));
            continue;
        }
        const qsizetype item = SkinFileNames.indexOf(name.toLower());
        QVERIFY(writeFile(sandbox.path("why/" + name), item >= 0 ? skinContent(int(item)) : QByteArray("GIF89a")));
    }
    QStringList arguments{"--skin", sandbox.expand("@/why")};
#ifdef Q_OS_WIN
    arguments << "--directory" << sandbox.expand(Sandbox::Messenger);
#endif

    const Finished finished = runProgram(sandbox, arguments);

    QCOMPARE(finished.crashed, false);
    QCOMPARE(finished.status, status);
    QStringList expectedOut;
    for (const QString &line : std::as_const(out))
        expectedOut << sandbox.expand(line);
    QCOMPARE(finished.out, expectedOut);
    if (err.isEmpty())
        QCOMPARE(finished.err, QString());
    else
        QVERIFY2(finished.err.contains(sandbox.expand(err)), qPrintable(finished.err));
    QCOMPARE(letters(sandbox, MessengerFolder), after);
}

void TestCommandLine::unwritableOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("output"); // Output
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<QString>("after");

    // Whatever became of the output, the run did all its work, and says so.
#ifdef Q_OS_LINUX
    const QString skin = QStringLiteral("@/skin/");
    const L all{"--backup", "--background", skin + "lvback.gif", "--new-email", skin + "newemail.wav",
                "--buddy-online", skin + "online.wav", "--instant-message", skin + "type.wav"};
    const QString written = QStringLiteral("taltrove: standard output could not be written (");
    // Closed, it is not a file that Qt opened later and took for it.
    const QString closed = QStringLiteral("taltrove: standard output is closed, ");
    for (const auto &[name, output, lost] :
         {std::tuple{"reader gone before the first line", Output::Closed, written},
          std::tuple{"/dev/full", Output::Full, written}, std::tuple{"closed", Output::Shut, closed}}) {
        QTest::addRow("backup and install, %s", name)
            << all << int(output) << "B-B-" << L{lost, "but the install still ran: 4 files were installed"}
            << "SSSS/MMMM";
        QTest::addRow("restore, %s", name)
            << L{"--restore"} << int(output) << "B-B-"
            << L{lost, "but the restore still ran: 2 files were put back from Backup"} << "BMBM/B-B-";
        QTest::addRow("backup refused, %s", name)
            << L{"--backup", "--background", skin + "lvback.gif"} << int(output) << "file"
            << L{"nothing was installed", lost, "but the backup still ran: 0 files were saved, and nothing was "
                                                "installed"}
            << "MMMM/file";
        // The Backup folder made is no file saved.
        QTest::addRow("backup refused, Backup made, %s", name)
            << L{"--backup", "--background", skin + "lvback.gif"} << int(output) << "none, lvback.gif a folder"
            << L{"nothing was installed", lost, "but the backup still ran: 3 files were saved, and nothing was "
                                                "installed"}
            << "?MMM/-MMM";
        QTest::addRow("help, %s", name) << L{"--help"} << int(output) << "" << L{lost.chopped(2)} << "MMMM/----";
        QTest::addRow("version, %s", name) << L{"--version"} << int(output) << "" << L{lost.chopped(2)}
                                           << "MMMM/----";
    }
#endif
}

void TestCommandLine::unwritableOutput()
{
#ifndef Q_OS_LINUX
    QSKIP("A closed pipe and /dev/full are tried on Linux.");
#endif
    QFETCH(QStringList, arguments);
    QFETCH(int, output);
    QFETCH(QString, saved);
    QFETCH(QStringList, err);
    QFETCH(QString, after);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(prepareBackup(sandbox, saved));
    for (QString &argument : arguments)
        argument = sandbox.expand(argument);

    const Finished finished = runProgram(sandbox, arguments, Output(output));

    // Killed by SIGPIPE half-way, or exit status 0, hide what happened.
    QCOMPARE(finished.crashed, false);
    QCOMPARE(finished.status, 1);
    for (const QString &part : std::as_const(err)) {
        if (!finished.err.contains(part))
            QFAIL(qPrintable(QStringLiteral("standard error lacks \"%1\":\n%2").arg(part, finished.err)));
    }
    const QString backup = MessengerFolder + "/Backup";
    const QString backupState = saved == "file" ? QStringLiteral("file") : letters(sandbox, backup);
    QCOMPARE(letters(sandbox, MessengerFolder) + u'/' + backupState, after);
}

void TestCommandLine::oneInstallAtATime_data()
{
    QTest::addColumn<bool>("together");
    QTest::addColumn<int>("rounds");
    QTest::newRow("one after the other") << false << 2;
    QTest::newRow("started together") << true << 30;
}

// Two installs of different skins, with a backup, into one folder. One after
// the other they do what two runs always did: the second skin in place, the
// first in Backup (it keeps one generation). Started together, the files
// must end as one of them alone or both in turn would leave them: one skin,
// never a mix, and every original in place or in Backup unless both ran.
void TestCommandLine::oneInstallAtATime()
{
    QFETCH(bool, together);
    QFETCH(int, rounds);
    // Half a megabyte a file, so that the two runs overlap for a while.
    auto skinFile = [](char skin, int item) {
        return QByteArray(512 * 1024, skin) + SkinFileNames[item].toLatin1();
    };
    QStringList wrong;
    for (int round = 0; round < rounds; ++round) {
        Sandbox sandbox;
        QVERIFY(sandbox.isValid());
        std::array<QStringList, 2> arguments;
        for (int run = 0; run < 2; ++run) {
            const char skin = run == 0 ? 'A' : 'B';
            arguments[run] = L{"--backup", "--directory", sandbox.path(MessengerFolder)};
            QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("skin%1").arg(skin))));
            const L options{"--background", "--new-email", "--buddy-online", "--instant-message"};
            for (int i = 0; i < SkinItemCount; ++i) {
                const QString source = sandbox.path(QStringLiteral("skin%1/%2").arg(skin).arg(SkinFileNames[i]));
                QVERIFY(writeFile(source, skinFile(skin, i)));
                arguments[run] << options[i] << source;
            }
        }
        std::array<QProcess, 2> children;
        std::array<int, 2> status{-1, -1};
        for (int run = 0; run < 2; ++run) {
            prepare(children[run], sandbox, QStringLiteral("none"));
            children[run].start(QStringLiteral(TALTROVE_PROGRAM), arguments[run]);
            if (!together) {
                QVERIFY(children[run].waitForFinished(60000));
                status[run] = children[run].exitStatus() == QProcess::NormalExit ? children[run].exitCode() : -1;
            }
        }
        for (int run = 0; together && run < 2; ++run) {
            QVERIFY(children[run].waitForFinished(60000));
            status[run] = children[run].exitStatus() == QProcess::NormalExit ? children[run].exitCode() : -1;
        }

        // Each file as a letter: M the original, A or B a skin's, ? other.
        auto state = [&](const QString &folder) {
            QString letters;
            for (int i = 0; i < SkinItemCount; ++i) {
                const QByteArray found = contentOf(sandbox.path(folder + u'/' + SkinFileNames[i]));
                letters += found == messengerContent(i) ? u'M'
                    : found == skinFile('A', i)         ? u'A'
                    : found == skinFile('B', i)         ? u'B'
                                                        : u'?';
            }
            return letters;
        };
        const QString after = state(MessengerFolder) + u'/' + state(MessengerFolder + "/Backup");
        QStringList allowed;
        if (status[0] == 0 && status[1] == 0)
            allowed = together ? L{"BBBB/AAAA", "AAAA/BBBB"} : L{"BBBB/AAAA"};
        else if (status[0] == 0 && status[1] == 1)
            allowed = L{"AAAA/MMMM"};
        else if (status[0] == 1 && status[1] == 0)
            allowed = L{"BBBB/MMMM"};
        if (!allowed.contains(after))
            wrong << QStringLiteral("round %1: exit status %2 and %3, files %4 (M the original, A and B the "
                                    "skins, messenger's folder/Backup)")
                         .arg(round).arg(status[0]).arg(status[1]).arg(after);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 rounds went wrong:\n%3")
                                             .arg(wrong.size()).arg(rounds).arg(wrong.join(u'\n'))));
}

void TestCommandLine::folderRefused_data()
{
    QTest::addColumn<QStringList>("work"); // the options besides --directory
    QTest::newRow("install") << L{"--background", "@skin/lvback.gif", "--buddy-online", "@skin/online.wav"};
    QTest::newRow("backup and install") << L{"--backup", "--new-email", "@skin/newemail.wav"};
    QTest::newRow("restore") << L{"--restore"};
}

// A folder this user may not write: one line that names the cause, exit
// status 1, and nothing tried, let alone written. On Windows only an
// administrator may write there (the facts come through the seam: under
// Wine every process is elevated), and the command line never asks for
// that itself. On Linux the folder's permissions refuse it (as nobody,
// when the test runs as root).
void TestCommandLine::folderRefused()
{
    QFETCH(QStringList, work);
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
#ifdef Q_OS_WIN
    const QString folder = sandbox.path(MessengerFolder);
    const QString expected = QStringLiteral("taltrove: Only administrators may change files in \"%1\": run this "
                                            "from a command prompt opened with \"Run as administrator\"\n")
                                 .arg(QDir::toNativeSeparators(folder));
#else
    const QString folder = sandbox.path("ReadOnly");
    QVERIFY(QDir().mkpath(sandbox.path("ReadOnly/Backup")) || QFileInfo(sandbox.path("ReadOnly/Backup")).isDir());
    const QString expected = QStringLiteral("taltrove: You may not change files in \"%1\": its permissions do not "
                                            "let this user write in it. Nothing was changed; run this as a user who "
                                            "may, or ask the folder's owner for write permission.\n")
                                 .arg(folder);
    QVERIFY(openToNobody(sandbox.root()));
#endif
    QStringList arguments{"--directory", folder};
    for (const QString &argument : work)
        arguments << (argument.startsWith(u'@') ? sandbox.path(argument.mid(1)) : argument);
    const ScratchTree::Snapshot before = sandbox.snapshot();

    QProcess child;
    prepare(child, sandbox, QStringLiteral("none"));
#ifdef Q_OS_WIN
    QProcessEnvironment environment = child.processEnvironment();
    environment.insert(QStringLiteral("TALTROVE_TEST_ACCESS"), QStringLiteral("denied,not-elevated"));
    child.setProcessEnvironment(environment);
#else
    asNobody(child);
#endif
    child.start(QStringLiteral(TALTROVE_PROGRAM), arguments);
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardError()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
             expected);
    QCOMPARE(child.readAllStandardOutput(), QByteArray());
    QCOMPARE(child.exitCode(), 1);
    QCOMPARE(ScratchTree::changes(before, sandbox.snapshot()), QStringList());
}

void TestCommandLine::helpAndManualPageAgree()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const Finished help = runProgram(sandbox, {"--help"});
    QCOMPARE(help.status, 0);
    QCOMPARE(help.err, QString());
    QVERIFY(help.out.value(0).startsWith("Usage: taltrove"));
    const Entries fromHelp = helpEntries(help.output);
    QVERIFY(fromHelp.contains("--restore"));

    QFile page(QStringLiteral(TALTROVE_MAN_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
    const Entries fromPage = manEntries(QString::fromUtf8(page.readAll()));
    // Option by option, so that a difference names its option.
    QCOMPARE(fromPage.keys(), fromHelp.keys());
    for (auto it = fromHelp.cbegin(); it != fromHelp.cend(); ++it)
        QCOMPARE(fromPage.value(it.key()), it.value());

    // A path is never broken between its words.
    QVERIFY2(help.output.contains("C:\\Program Files\\Messenger"), qPrintable(help.output));

    const Finished version = runProgram(sandbox, {"--version"});
    QCOMPARE(version.out, L{"Taltrove 1.0.0.0"});
    QVERIFY(page.seek(0));
    QVERIFY(QString::fromUtf8(page.readLine()).contains("\"Taltrove 1.0.0.0\""));
}

void TestCommandLine::wizardStarts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM
    QTest::addColumn<QStringList>("displays"); // NAME=value; "@" is the sandbox's root
    QTest::addColumn<QString>("err");      // in standard error
    const QString noPlugin = QStringLiteral("platform plugin");
    QTest::newRow("no arguments") << L{} << "none" << L{} << noPlugin;
    QTest::newRow("only the folder") << L{"--directory", "@/" + MessengerFolder} << "none" << L{} << noPlugin;
    QTest::newRow("only the folder, one argument") << L{"--directory=C:\\Program Files\\Messenger"} << "none"
                                                   << L{} << noPlugin;
#ifndef Q_OS_WIN
    // X11 or Wayland asked for, or left to Qt, with neither to be had: the
    // program says so itself rather than let Qt abort.
    const QString noDisplay = QStringLiteral("no display to show the setup wizard on");
    QTest::newRow("no display for X11") << L{} << "xcb" << L{} << noDisplay;
    QTest::newRow("no display for X11, with a folder") << L{"--directory", "@/" + MessengerFolder} << "xcb"
                                                       << L{} << noDisplay;
    QTest::newRow("no display for Wayland or X11") << L{} << "wayland;xcb" << L{} << noDisplay;
    QTest::newRow("no display, the platform left to Qt") << L{} << "" << L{} << noDisplay;
    // Set, but nothing answers there.
    QTest::newRow("a display no X server is at") << L{} << "" << L{"DISPLAY=" + displayWithNoServer()}
                                                 << noDisplay;
    QTest::newRow("a Wayland display with no socket, and no X11")
        << L{} << "" << L{"WAYLAND_DISPLAY=wayland-9", "XDG_RUNTIME_DIR=@"} << noDisplay;
#endif
}

// Without work for the command line the wizard starts, and so needs the
// platform plugin and the display the rows above do without: here it has
// neither. Nothing is written, whatever stops it.
void TestCommandLine::wizardStarts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(QStringList, displays);
    QFETCH(QString, err);
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    for (QString &argument : arguments)
        argument = sandbox.expand(argument);
    for (QString &setting : displays)
        setting = sandbox.expand(setting);
    const Sandbox::Snapshot before = sandbox.snapshot();

    const Finished finished = runProgram(sandbox, arguments, Output::Read, platform, displays);

    QVERIFY2(finished.err.contains(err), qPrintable(finished.err));
    if (err == QLatin1String("platform plugin")) {
        QVERIFY(finished.crashed || finished.status != 0);
    } else {
        // A plain message and status 1, not Qt's abort and its advice to
        // reinstall.
        QCOMPARE(finished.crashed, false);
        QCOMPARE(finished.status, 1);
        QVERIFY2(finished.err.contains("--help"), qPrintable(finished.err));
        QVERIFY2(!finished.err.contains("reinstall", Qt::CaseInsensitive), qPrintable(finished.err));
    }
    QCOMPARE(finished.output, QString());
    QCOMPARE(Sandbox::changes(before, sandbox.snapshot(), {}), QStringList{});
}

#ifdef Q_OS_WIN
// Lines through a pipe or into a file are UTF-8, from the windowed program
// and from its console twin alike: a name outside the ANSI code page keeps
// its letters rather than turning into "?".
void TestCommandLine::namesOutsideTheCodePage_data()
{
    QTest::addColumn<QString>("program");

    QTest::newRow("taltrove.exe") << QStringLiteral(TALTROVE_PROGRAM);
    QTest::newRow("taltrove.com") << QStringLiteral(TALTROVE_CONSOLE_PROGRAM);
}

void TestCommandLine::namesOutsideTheCodePage()
{
    QFETCH(QString, program);
    Sandbox sandbox;
    const QString name = QString::fromUtf8("\xce\xa9mega \xe6\x97\xa5\xe6\x9c\xac"); // Greek and Japanese
    QVERIFY(QDir().mkpath(sandbox.path(name + "/Backup")));
    QVERIFY(writeFile(sandbox.path(name + "/Backup/lvback.gif"), "saved"));
    QVERIFY(QDir().mkpath(sandbox.path(name + " gone")));
    QVERIFY(sandbox.isValid());

    const Finished help = runProgram(sandbox, {"--help"}, Output::Read, "none", {}, program);
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.value(0).startsWith("Usage: taltrove"));

    const Finished restored =
        runProgram(sandbox, {"--restore", "--directory", sandbox.native(name)}, Output::Read, "none", {}, program);
    QCOMPARE(restored.status, 0);
    QCOMPARE(restored.out.value(0), QString("lvback.gif: restored from Backup"));
    QCOMPARE(contentOf(sandbox.path(name + "/lvback.gif")), QByteArray("saved"));

    // A failed run: its status, and the name whole in its reason.
    const Finished failed = runProgram(sandbox, {"--restore", "--directory", sandbox.native(name + " gone")},
                                       Output::Read, "none", {}, program);
    QCOMPARE(failed.status, 1);
    QVERIFY2(failed.err.contains("there is no Backup folder in \"" + sandbox.native(name + " gone") + "\""),
             failed.err.toUtf8().toPercentEncoding(" \\:\"").constData());
}

// The console twin is built for the console, so that a prompt waits for it
// and takes its exit status (cmd does not wait for the windowed program,
// whose status is lost): a batch file sees its lines, then its status.
void TestCommandLine::consoleTwinIsWaitedFor()
{
    // The subsystem each was built for, from its PE header.
    const auto subsystem = [](const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray head = file.read(4096);
        if (head.size() < 0x40)
            return -1;
        const quint32 pe = qFromLittleEndian<quint32>(head.constData() + 0x3c);
        const qsizetype at = qsizetype(pe) + 4 + 20 + 68;
        if (head.mid(pe, 4) != QByteArray("PE\0\0", 4) || at + 2 > head.size())
            return -1;
        return int(qFromLittleEndian<quint16>(head.constData() + at));
    };
    QCOMPARE(subsystem(QStringLiteral(TALTROVE_CONSOLE_PROGRAM)), IMAGE_SUBSYSTEM_WINDOWS_CUI);
    QCOMPARE(subsystem(QStringLiteral(TALTROVE_PROGRAM)), IMAGE_SUBSYSTEM_WINDOWS_GUI);

    Sandbox sandbox;
    QVERIFY(QDir().mkpath(sandbox.path("no backup")));
    const QString script = sandbox.path("run.bat");
    QVERIFY(writeFile(script, QStringLiteral("@\"%1\" --restore --directory \"%2\"\r\n@echo status=%ERRORLEVEL%\r\n")
                                  .arg(QDir::toNativeSeparators(QStringLiteral(TALTROVE_CONSOLE_PROGRAM)),
                                       sandbox.native("no backup"))
                                  .toUtf8()));
    QVERIFY(sandbox.isValid());
    QProcess cmd;
    prepare(cmd, sandbox, "none");
    cmd.setProcessChannelMode(QProcess::MergedChannels);
    cmd.start("cmd.exe", {"/c", QDir::toNativeSeparators(script)});
    QVERIFY(cmd.waitForFinished(60000));
    const QString output = QString::fromUtf8(cmd.readAll()).replace("\r\n", "\n");
    const qsizetype line = output.indexOf("type.wav: kept (no Backup folder)");
    QVERIFY2(line >= 0 && output.indexOf("status=1") > line, qPrintable(output));
}
#endif

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
