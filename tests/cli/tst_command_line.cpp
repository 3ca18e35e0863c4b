// The command line as a script meets it: the real program started as a
// child with no display and no usable platform plugin, against a sandbox
// that holds a Wine prefix, the messenger's folder and a skin.
#include "files.h"
#include "sandbox.h"
#include "skin_item.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace taltrove;
using namespace taltrove::testing;
using installer::SkinItemCount;
using L = QStringList;

namespace {

const QString MessengerFolder = QStringLiteral("drive_c/Program Files/Messenger");

struct Finished {
    int status = -1;
    bool crashed = false;
    QString output;  // standard output
    QStringList out; // the same, line by line
    QString err;
};

// Runs the program in the sandbox's working folder, with no display and a
// platform plugin that cannot load: whatever needs a window fails.
Finished runProgram(const Sandbox &sandbox, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none"));
    environment.insert(QStringLiteral("WINEPREFIX"), sandbox.path("prefix"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(sandbox.path("cwd"));
    child.start(QStringLiteral(TALTROVE_PROGRAM), arguments);
    Finished finished;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        finished.err = QStringLiteral("<did not finish>");
        return finished;
    }
    finished.crashed = child.exitStatus() == QProcess::CrashExit;
    finished.status = child.exitCode();
    // Windows ends its text lines with CR LF.
    finished.output = QString::fromLocal8Bit(child.readAllStandardOutput()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    finished.out = finished.output.split(u'\n', Qt::SkipEmptyParts);
    finished.err = QString::fromLocal8Bit(child.readAllStandardError()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return finished;
}

// One letter per item for what a file holds: M the messenger's original,
// S the skin's file, B a copy saved earlier, - nothing.
QByteArray content(QChar letter, int item)
{
    switch (letter.unicode()) {
    case 'M':
        return messengerContent(item);
    case 'S':
        return skinContent(item);
    case 'B':
        return "saved " + SkinFileNames[item].toLatin1();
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
        for (QChar candidate : {u'M', u'S', u'B', u'-'}) {
            if (found == content(candidate, i))
                letter = candidate;
        }
        result += letter;
    }
    return result;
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
    void helpAndManualPageAgree();
    void wizardStarts_data();
    void wizardStarts();
};

void TestCommandLine::run_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@" is the sandbox's root
    QTest::addColumn<QString>("saved");         // the Backup folder beforehand: letters, "" none, "file"
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("out");       // standard output, every line
    QTest::addColumn<QStringList>("err");       // in standard error; none: it stays empty
    QTest::addColumn<QString>("after");         // the messenger's files, then the Backup folder's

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
               + sameLine(": saved to Backup") + installLines("S---")
        << L{} << "SMMM/MMMM";
    // C:\lvback.gif holds what the messenger's lvback.gif holds.
    QTest::newRow("backup keeps the saved copy of a file that already holds its source")
        << L{"--backup", "--background", driveRoot + "\\lvback.gif"} << "BBBB" << 0
        << L{"Backup: the folder \"" + messenger + "\\Backup\" already exists",
             "lvback.gif: \"" + messenger + "\\lvback.gif\" already holds the chosen file, so it is "
             "not saved again",
             "newemail.wav: saved to Backup", "online.wav: saved to Backup", "type.wav: saved to Backup"}
               + installLines("S---")
        << L{} << "MMMM/BMMM";
    QTest::newRow("one source missing: the rest installed, status 1")
        << L{"--background", skin + "lvback.gif", "--new-email", skin + "gone.wav"} << "" << 1
        << L{"lvback.gif: replaced", "newemail.wav: could not be replaced", "online.wav: kept (no file given)",
             "type.wav: kept (no file given)"}
        << L{"taltrove: cannot replace " + messenger + "\\newemail.wav: ", "gone.wav"} << "SMMM/----";
    QTest::newRow("a failed backup blocks the install")
        << L{"--backup", "--background", skin + "lvback.gif"} << "file" << 1
        << L{"Backup: folder could not be made"} + sameLine(": could not be saved to Backup")
        << L{"taltrove: cannot make " + messenger + "\\Backup: ", "not a folder",
             "taltrove: cannot save " + messenger + "\\Backup\\lvback.gif: ", "nothing was installed"}
        << "MMMM/file";
    QTest::newRow("missing folder")
        << L{"--directory", "@/nowhere", "--background", skin + "lvback.gif"} << "" << 1
        << L{"lvback.gif: could not be replaced"} + installLines("----").mid(1)
        << L{"taltrove: cannot replace @/nowhere/lvback.gif: ", "does not exist"} << "MMMM/----";
    QTest::newRow("restore what was saved, keep the rest")
        << L{"--restore"} << "B-B-" << 0
        << L{"lvback.gif: restored from Backup", "newemail.wav: kept (no copy in Backup)",
             "online.wav: restored from Backup", "type.wav: kept (no copy in Backup)"}
        << L{} << "BMBM/B-B-";
    QTest::newRow("restore with nothing saved")
        << L{"--directory", messenger, "--restore"} << "" << 0
        << sameLine(": kept (no copy in Backup)") << L{} << "MMMM/----";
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

    // Usage errors: status 2, the reason on standard error, nothing written.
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
    if (saved == "file") {
        QVERIFY(writeFile(sandbox.path(backup), "not a folder"));
    } else if (!saved.isEmpty()) {
        QVERIFY(QDir().mkpath(sandbox.path(backup)));
        for (int i = 0; i < SkinItemCount; ++i) {
            if (saved[i] == u'B')
                QVERIFY(writeFile(sandbox.path(backup + u'/' + SkinFileNames[i]), content(u'B', i)));
        }
    }
#ifdef Q_OS_WIN
    // The default folder is the real C:\Program Files\Messenger here.
    if (!arguments.contains("--directory"))
        arguments = L{"--directory", Sandbox::Messenger} + arguments;
#endif
    for (QString &argument : arguments)
        argument = sandbox.expand(argument);
    const Sandbox::Snapshot before = sandbox.snapshot();

    const Finished finished = runProgram(sandbox, arguments);

    QCOMPARE(finished.crashed, false);
    QCOMPARE(finished.status, status);
    QStringList expectedOut;
    for (const QString &line : std::as_const(out))
        expectedOut << sandbox.expand(line);
    QCOMPARE(finished.out, expectedOut);
    if (err.isEmpty())
        QCOMPARE(finished.err, QString());
    for (const QString &part : std::as_const(err)) {
        if (!finished.err.contains(sandbox.expand(part)))
            QFAIL(qPrintable(
                QStringLiteral("standard error lacks \"%1\":\n%2").arg(sandbox.expand(part), finished.err)));
    }
    const QString backupState = saved == "file" ? QStringLiteral("file") : letters(sandbox, backup);
    QCOMPARE(letters(sandbox, MessengerFolder) + u'/' + backupState, after);
    // Nothing is written outside the messenger's folder, and nothing at
    // all when the arguments were refused.
    const QStringList allowed = status == 2 ? QStringList{} : QStringList{MessengerFolder};
    QCOMPARE(Sandbox::changes(before, sandbox.snapshot(), allowed), QStringList{});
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

    const Finished version = runProgram(sandbox, {"--version"});
    QCOMPARE(version.out, L{"Taltrove 1.0.0.0"});
    QVERIFY(page.seek(0));
    QVERIFY(QString::fromUtf8(page.readLine()).contains("\"Taltrove 1.0.0.0\""));
}

void TestCommandLine::wizardStarts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << L{};
    QTest::newRow("only the folder") << L{"--directory", "@/" + MessengerFolder};
    QTest::newRow("only the folder, one argument") << L{"--directory=C:\\Program Files\\Messenger"};
}

// Without work for the command line the wizard starts, and so needs the
// platform plugin the rows above do without: here it cannot load one.
void TestCommandLine::wizardStarts()
{
    QFETCH(QStringList, arguments);
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    for (QString &argument : arguments)
        argument = sandbox.expand(argument);
    const Sandbox::Snapshot before = sandbox.snapshot();

    const Finished finished = runProgram(sandbox, arguments);

    QVERIFY(finished.crashed || finished.status != 0);
    QVERIFY2(finished.err.contains("platform plugin"), qPrintable(finished.err));
    QCOMPARE(finished.output, QString());
    QCOMPARE(Sandbox::changes(before, sandbox.snapshot(), {}), QStringList{});
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
