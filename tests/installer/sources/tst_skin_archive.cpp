// A skin straight from its archive: which entries an archive offers as a
// skin, how an entry is named and read back, and an install from one,
// which reads every chosen entry whole and checked before anything is
// written. The archives are written at run time.
#include "archive_reader.h"
#include "archives.h"
#include "files.h"
#include "scratch_tree.h"
#include "skin_installer.h"
#include "skin_source.h"
#include "step_messages.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace taltrove;
using namespace taltrove::installer;
using namespace taltrove::testing;
using L = QStringList;

namespace {

// What a test entry holds: a skin file's content that tells it apart.
QByteArray entryContent(const QString &name)
{
    const QByteArray head = name.endsWith(".gif", Qt::CaseInsensitive) ? "GIF89a" : "RIFF....WAVE";
    return head + " entry " + name.toUtf8() + QByteArray(200, '.');
}

// Entries in the little language of the tables: "name" a file, "name/" a
// folder, "name>target" a link, "name=>target" a hard link, "name*N" a
// file of N MiB of zeros.
QList<ArchiveItem> itemsOf(const QStringList &entries)
{
    QList<ArchiveItem> items;
    for (const QString &entry : entries) {
        if (entry.endsWith(u'/'))
            items << ArchiveItem{entry, {}, ArchiveItem::Kind::Folder, {}};
        else if (entry.contains("=>"))
            items << archiveLink(entry.section("=>", 0, 0), entry.section("=>", 1), ArchiveItem::Kind::HardLink);
        else if (entry.contains(u'>'))
            items << archiveLink(entry.section(u'>', 0, 0), entry.section(u'>', 1));
        else if (entry.contains(u'*'))
            items << archiveFile(entry.section(u'*', 0, 0),
                                 QByteArray(int(entry.section(u'*', 1).toInt() << 20), '\0'));
        else
            items << archiveFile(entry, entryContent(entry));
    }
    return items;
}

QString folderList(const QStringList &folders)
{
    QStringList shown;
    for (const QString &folder : folders)
        shown << (folder.isEmpty() ? QStringLiteral("<top>") : folder);
    return shown.join(u'|');
}

} // namespace

class TestSkinArchive : public QObject
{
    Q_OBJECT
private slots:
    void skins_data();
    void skins();
    void asPeopleMakeThem_data();
    void asPeopleMakeThem();
    void damagedBeforeBackup();
    void notAnArchive();
    void entryNamedAndReadBack_data();
    void entryNamedAndReadBack();
    void install_data();
    void install();
    void declaredSizeHeld_data();
    void declaredSizeHeld();
    void oneNameTwice();
    void changedWhileRead();
    void countlessEntries_data();
    void countlessEntries();
};

void TestSkinArchive::skins_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("folders"); // the folders that hold a skin, "|"-joined; <top> for the top
    // With one such folder, the entry each item gets there, "|"-separated; "-" for none.
    QTest::addColumn<QString>("expected");

    const L four{"lvback.gif", "newemail.wav", "online.wav", "type.wav", "readme.txt"};
    QTest::newRow("zip, deflated") << "zip" << four << "<top>" << "lvback.gif|newemail.wav|online.wav|type.wav";
    QTest::newRow("zip, stored, other letter case")
        << "zip-stored" << L{"LVBack.GIF", "NewEmail.WAV", "Online.wav", "TYPE.WAV"} << "<top>"
        << "LVBack.GIF|NewEmail.WAV|Online.wav|TYPE.WAV";
    QTest::newRow("7z with a top folder")
        << "7z" << L{"Blue Sky/", "Blue Sky/LVBack.GIF", "Blue Sky/online.wav", "Blue Sky/notes.txt"} << "Blue Sky"
        << "Blue Sky/LVBack.GIF|-|Blue Sky/online.wav|-";
    QTest::newRow("tar.gz with a top folder, a lone .gif")
        << "tar.gz" << L{"./Blue Sky/", "./Blue Sky/sky.gif", "./Blue Sky/type.wav"} << "Blue Sky"
        << "Blue Sky/sky.gif|-|-|Blue Sky/type.wav";
    QTest::newRow("two skins") << "zip"
                               << L{"Red/lvback.gif", "Red/online.wav", "Green/lvback.gif", "Green/type.wav",
                                    "readme.txt"}
                               << "Green|Red" << "";
    // A lone picture is no skin beside one.
    QTest::newRow("a skin and its pictures in a subfolder")
        << "zip" << L{"Sky/lvback.gif", "Sky/online.wav", "Sky/preview/shot.gif"} << "Sky"
        << "Sky/lvback.gif|-|Sky/online.wav|-";
    QTest::newRow("two lone pictures are asked about")
        << "zip" << L{"Sky/sky.gif", "Sky/notes.txt", "Sea/sea.gif"} << "Sea|Sky" << "";
    QTest::newRow("links are never taken")
        << "tar.gz" << L{"lvback.gif>sky.gif", "sky.gif", "online.wav>/etc/passwd", "newemail.wav=>type.wav", "type.wav"}
        << "<top>" << "sky.gif|-|-|type.wav";
    QTest::newRow("names with ../ are not taken, absolute ones stand at the top")
        << "zip" << L{"../lvback.gif", "/online.wav", "skin/../../type.wav", "newemail.wav"} << "<top>"
        << "-|newemail.wav|online.wav|-";
    QTest::newRow("a name not in UTF-8, in the legacy code page")
        << "zip-cp437" << L{"Ünder den Linden.gif", "online.wav"} << "<top>" << "Ünder den Linden.gif|-|online.wav|-";
#ifndef Q_OS_WIN
    // A name that holds U+FFFD was mangled before it came here: listed, it
    // would stand for a look-alike of a name no one gave. (libarchive's
    // writer for Windows crashes on such a name, so these archives can be
    // made on Linux only.)
    QTest::newRow("a name that did not decode once already, zip")
        << "zip" << L{"Sky\uFFFD/lvback.gif", "Sky\uFFFD/online.wav"} << "" << "";
    QTest::newRow("a name that did not decode once already, tar.gz")
        << "tar.gz" << L{"lvback\uFFFD.gif", "online.wav"} << "<top>" << "-|-|online.wav|-";
#endif
    QTest::newRow("no skin file") << "zip" << L{"readme.txt", "Sky/notes.txt"} << "" << "";
    QTest::newRow("an empty archive") << "tar.gz" << L{} << "" << "";
}

void TestSkinArchive::skins()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, entries);
    QFETCH(QString, folders);
    QFETCH(QString, expected);

    ScratchTree tree;
    const QString archive = tree.native("Skins.archive"); // known by its content, not its name
    QVERIFY(writeArchive(archive, kind, itemsOf(entries)));
    if (kind == "zip-cp437") {
        // The fixture is what the row says: the legacy code page's byte for
        // "Ü", and no UTF-8 flag on the first entry.
        const QByteArray bytes = contentOf(archive);
        QVERIFY(bytes.contains("\x9Ander den Linden.gif"));
        QCOMPARE(uchar(bytes[7]) & 0x08, 0); // the flag's bit 11
    }

    const ArchiveSkins skins = archiveSkins(archive);
    QVERIFY(skins.isArchive);
    QVERIFY2(skins.result.ok, qPrintable(skins.result.reason));
    QCOMPARE(folderList(skins.folders), folders);
    QCOMPARE(skins.candidates.size(), skins.folders.size());
    if (expected.isEmpty())
        return;
    const SkinFiles found = matchSkinFiles(skins.candidates.front());
    const QStringList names = expected.split(u'|');
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString want = names[i] == "-" ? QString() : entryText(archive, names[i].split(u'/'));
        QCOMPARE(found[i], want);
    }
}

// The archives tools/make-skin-archives.sh made with Debian's archivers
// as people make them. What a system leaves behind is no one's skin, a
// lone picture beside a skin is none either, and every name is read.
void TestSkinArchive::asPeopleMakeThem_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folders"); // as in skins()
    QTest::addColumn<QString>("skin");    // the tag of the one skin's files ("Blue Sky/lvback.gif"), or ""
    QTest::addColumn<QString>("said");    // in passedOver, leftOutText() or innerArchivesText()

    QTest::newRow("a Mac's zip of a folder") << "mac-folder.zip" << "sunset" << "sunset" << "";
    QTest::newRow("a Mac's zip of four files") << "mac-items.zip" << "<top>" << "items" << "";
    QTest::newRow("Explorer's zip, with Thumbs.db and desktop.ini")
        << "explorer-cp437.zip" << QStringLiteral("Caf\u00e9 Skin") << "Cafe Skin" << "";
    QTest::newRow("7-Zip, a preview at the top") << "preview.7z" << "Blue Sky" << "Blue Sky"
                                                 << "preview.gif was not taken: a picture alone is no skin beside one";
    QTest::newRow("zip, a preview at the top") << "preview.zip" << "Blue Sky" << "Blue Sky" << "preview.gif";
    QTest::newRow("a Screenshots folder") << "screenshots.zip" << "Blue Sky" << "Blue Sky"
                                          << "Blue Sky/Screenshots/shot1.gif was not taken";
    QTest::newRow("two skins") << "two.zip" << "Green|Red" << "" << "";
    QTest::newRow("a tar.gz of Latin-1 names") << "latin1.tar.gz" << QStringLiteral("Caf\u00e9 Skin") << "Cafe Skin"
                                               << "";
#ifndef Q_OS_WIN
    // Windows reads a tar's names in its ANSI code page, which gives these
    // bytes control characters rather than nothing.
    QTest::newRow("a name that is no text") << "undecodable.tar.gz" << "Sky" << "Sky"
                                            << "1 file in it was left out, as its name cannot be read";
#endif
    QTest::newRow("a zip inside a zip") << "nested.zip" << "" << ""
                                        << "it holds another archive, \"Blue Sky.zip\", which is not looked into";
}

void TestSkinArchive::asPeopleMakeThem()
{
    QFETCH(QString, file);
    QFETCH(QString, folders);
    QFETCH(QString, skin);
    QFETCH(QString, said);

    ScratchTree tree;
    const QString archive = tree.native(file);
    QVERIFY(QFile::copy(QStringLiteral(TALTROVE_SKIN_ARCHIVES "/") + file, archive));
    const ArchiveSkins skins = archiveSkins(archive);
    QVERIFY(skins.isArchive);
    QVERIFY2(skins.result.ok, qPrintable(skins.result.reason));
    QCOMPARE(folderList(skins.folders), folders);
    const QString told = (skins.passedOver + QStringList{skins.leftOutText(), skins.innerArchivesText()}).join(u'\n');
    QVERIFY2(told.contains(said), qPrintable(told));
    if (said.isEmpty())
        QCOMPARE(told.trimmed(), QString());
    if (skin.isEmpty())
        return;
    // Each item gets its own file of the skin, read back from the archive.
    const SkinMatch match = matchSkin(skins.candidates.front());
    for (int i = 0; i < SkinItemCount; ++i) {
        FsResult result;
        const InputFile input = openSource(match.files[i], &result);
        QVERIFY2(result.ok, qPrintable(result.reason));
        const QByteArray content = input.read(1 << 20, &result);
        QVERIFY2(content.endsWith((skin + u'/' + fileName(i)).toUtf8()), content.right(40).constData());
    }
}

// The archive's fault is the archive's: with a backup asked for, a damaged
// archive makes nothing, not even the Backup folder, and every step says
// the chosen file is at fault, not the Backup folder.
void TestSkinArchive::damagedBeforeBackup()
{
    MessengerTree tree;
    const QString archive = tree.native("damaged.zip");
    QVERIFY(QFile::copy(QStringLiteral(TALTROVE_SKIN_ARCHIVES "/damaged.zip"), archive));
    const ArchiveSkins skins = archiveSkins(archive);
    QCOMPARE(skins.folders, L{"Blue Sky"});
    const SkinFiles found = matchSkinFiles(skins.candidates.front());
    Sources sources;
    std::copy(found.begin(), found.end(), sources.begin());

    const QString directory = QDir::toNativeSeparators(tree.messenger());
    const ScratchTree::Snapshot before = tree.snapshot();
    const StepResults backup = BackupCurrentSkin(directory, sources);
    QVERIFY(!backupAllowsInstall(backup, sources));
    QCOMPARE(ScratchTree::changes(before, tree.snapshot()), QStringList());
    QCOMPARE(backup.size(), SkinItemCount + 1);
    for (const StepResult &step : backup) {
        QVERIFY(step.sourceRefused);
        QVERIFY2(step.reason.contains("type.wav\" is damaged"), qPrintable(step.reason));
    }
    const QString message = backupRefusalMessage(backup, sources, directory);
    QVERIFY2(message.startsWith("Nothing has been saved or installed, because a chosen file cannot be used"),
             qPrintable(message));
    QVERIFY2(!message.contains("Create Backup"), qPrintable(message));
}

// A file whose content is no archive is not one, whatever its name; one
// that cannot be opened says why.
void TestSkinArchive::notAnArchive()
{
    ScratchTree tree;
    tree.file("sky.zip", "GIF89a not an archive at all").file("empty.zip");
    for (const char *name : {"sky.zip", "empty.zip"}) {
        const ArchiveSkins skins = archiveSkins(tree.native(name));
        QVERIFY2(!skins.isArchive, name);
        QVERIFY(skins.folders.isEmpty());
    }
    const ArchiveSkins missing = archiveSkins(tree.native("gone.zip"));
    QVERIFY(!missing.isArchive && !missing.result.ok);
    QCOMPARE(missing.result.error, FsError::SourceMissing);
    // Compressed content that holds no archive is a damaged one, and asking
    // about it must not follow libarchive into a format it never chose.
    tree.file("words.tar.gz", QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\xcb\x2f\x51\x48\xcc\x53\x48\x2c"
                                         "\x4a\xce\xc8\x2c\x4b\xd5\x51\xc8\xcf\xcb\xa9\x54\x28\xcf\x2f\x4a\x29\xe6"
                                         "\x02\x00\xa7\x52\xad\xe2\x1b\x00\x00\x00",
                                         47));
    const ArchiveSkins words = archiveSkins(tree.native("words.tar.gz"));
    QVERIFY(!words.result.ok);
    QVERIFY2(words.result.reason.contains("is damaged"), qPrintable(words.result.reason));
}

// An entry is named by the archive's path followed by the entry's, with
// the archive path's separator, and that text reads back to the entry,
// through a drive letter too.
void TestSkinArchive::entryNamedAndReadBack_data()
{
    QTest::addColumn<QString>("folder"); // the folder the skin stands in inside the archive

    QTest::newRow("a folder") << "Blue Sky";
    // Only a drive ends the search for the archive, not every name with a colon.
    QTest::newRow("a folder whose name ends in a colon") << "Skins:";
    QTest::newRow("a folder named like a drive") << "D:";
}

void TestSkinArchive::entryNamedAndReadBack()
{
    QFETCH(QString, folder);
    ScratchTree tree;
    tree.mapDriveC().folders({"drive_c/Downloads"});
    const QByteArray picture = entryContent("LVBack.GIF");
    QVERIFY(writeArchive(tree.path("drive_c/Downloads/Blue Sky.zip"), "zip",
                         {archiveFile(folder + "/LVBack.GIF", picture), archiveFile(folder + "/online.wav", "w")}));
    QVERIFY(tree.isValid());

    QStringList texts{tree.path("drive_c/Downloads/Blue Sky.zip")};
#ifdef Q_OS_UNIX
    texts << QStringLiteral("C:\\Downloads\\Blue Sky.zip");
#endif
    for (const QString &archive : std::as_const(texts)) {
        const QString text = entryText(archive, {folder, "LVBack.GIF"});
#ifdef Q_OS_WIN
        const QChar separator = u'\\';
#else
        const QChar separator = archive.startsWith("C:") ? u'\\' : u'/';
#endif
        QCOMPARE(text, archive + separator + folder + separator + "LVBack.GIF");
        const SourceName name = sourceName(text);
        QCOMPARE(name.file, archive);
        QCOMPARE(name.entry, (L{folder, "LVBack.GIF"}));
        QCOMPARE(sourceLineText(text), archive + ": " + folder + "/LVBack.GIF");

        FsResult result;
        const InputFile input = openSource(text, &result);
        QVERIFY2(result.ok, qPrintable(result.reason));
        QCOMPARE(input.read(1 << 20, &result), picture);
        QCOMPARE(input.text(), text);

        // A file that is there is itself, and a name the archive lacks is missing.
        QCOMPARE(sourceName(archive).entry, L{});
        openSource(entryText(archive, {folder, "type.wav"}), &result);
        QCOMPARE(result.error, FsError::SourceMissing);
    }
}

void TestSkinArchive::install_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("entries");
    // What happens to the archive after the skin was chosen in it.
    // "", "damage" (a byte of type.wav's data), "truncate", "drop lvback.gif",
    // "type.wav a hard link" (to another entry, declaring a size as old tars
    // did: it holds no data of its own),
    // "two members" (a tar's first half and its second gzipped each alone,
    // one after the other, as gzip allows).
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("plainBackground"); // the background from a file beside the archive instead
    // "" when the install works; else what every failed step says, and
    // whether nothing at all may change (no backup either).
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("nothingChanges");

    const L skin{"Blue Sky/", "Blue Sky/LVBack.GIF", "Blue Sky/newemail.wav", "Blue Sky/Online.WAV",
                 "Blue Sky/type.wav"};
    QTest::newRow("zip, deflated") << "zip" << skin << "" << false << "" << false;
    QTest::newRow("zip, stored") << "zip-stored" << skin << "" << false << "" << false;
    QTest::newRow("7z") << "7z" << skin << "" << false << "" << false;
    QTest::newRow("tar.gz") << "tar.gz" << skin << "" << false << "" << false;
    QTest::newRow("with a file beside it") << "zip" << skin << "" << true << "" << false;
    QTest::newRow("a damaged entry") << "zip-stored" << skin << "damage" << false << "is damaged: " << true;
    QTest::newRow("a damaged entry holds back a file beside it")
        << "zip-stored" << skin << "damage" << true << "is damaged: " << true;
    QTest::newRow("tar.gz in two gzip members") << "tar" << skin << "two members" << false << "" << false;
    // Neither tar nor the stored block checks the bytes: only gzip's own
    // check sees the change.
    QTest::newRow("a damaged entry in a tar.gz") << "tar.gz-stored" << skin << "damage" << false << "is damaged: "
                                                 << true;
    QTest::newRow("a truncated tar.gz") << "tar.gz" << skin << "truncate" << false << "is damaged: " << true;
    QTest::newRow("a truncated zip") << "zip" << skin << "truncate" << false << "is damaged: " << true;
    QTest::newRow("an encrypted zip") << "zip-encrypted" << skin << "" << false << "is protected by a password"
                                      << true;
    QTest::newRow("an oversized entry")
        << "zip" << L{"Blue Sky/LVBack.GIF*65", "Blue Sky/type.wav"} << "" << false
        << "is 65.0 MiB; a skin file is at most 64 MiB" << true;
    // Read afresh at Next: an entry gone since it was chosen is missing, and
    // holds back the other entries of its archive.
    QTest::newRow("an entry gone since the choice")
        << "zip" << skin << "drop lvback.gif" << false << "the archive has no such file" << false;
    // A hard link holds no bytes: taken as a file, an empty sound would be installed.
    QTest::newRow("an entry turned into a hard link since the choice")
        << "tar" << skin << "type.wav a hard link" << false << "the archive has no such file" << false;
    // The archive itself gone: it is named as the cause.
    QTest::newRow("the archive gone since the choice")
        << "zip" << skin << "delete" << false << "Blue Sky.archive\": " << false;
}

void TestSkinArchive::install()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, entries);
    QFETCH(QString, change);
    QFETCH(bool, plainBackground);
    QFETCH(QString, reason);
    QFETCH(bool, nothingChanges);

    MessengerTree tree;
    const QString archive = tree.native("Blue Sky.archive");
    const QList<ArchiveItem> items = itemsOf(entries);
    QVERIFY(writeArchive(archive, kind, items));
    const ArchiveSkins skins = archiveSkins(archive);
    QVERIFY2(skins.result.ok, qPrintable(skins.result.reason));
    QCOMPARE(skins.folders, L{"Blue Sky"});
    const SkinFiles found = matchSkinFiles(skins.candidates.front());
    Sources sources;
    std::copy(found.begin(), found.end(), sources.begin());
    if (plainBackground)
        sources[0] = tree.skinText(0);

    if (change == "damage") {
        QByteArray bytes = contentOf(archive);
        const qsizetype at = bytes.indexOf(entryContent("Blue Sky/type.wav"));
        QVERIFY(at >= 0);
        bytes[at + 20] = bytes[at + 20] ^ 0x01;
        QVERIFY(writeFile(archive, bytes));
    } else if (change == "truncate") {
        QVERIFY(writeFile(archive, contentOf(archive).left(contentOf(archive).size() / 2)));
    } else if (change == "two members") {
        const QByteArray tar = contentOf(archive);
        const qsizetype half = tar.size() / 1024 * 512;
        const QByteArray first = gzipped(tar.left(half));
        const QByteArray second = gzipped(tar.mid(half));
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QVERIFY(writeFile(archive, first + second));
    } else if (change == "delete") {
        QVERIFY(QFile::remove(archive));
    } else if (change == "type.wav a hard link") {
        QList<ArchiveItem> linked = items;
        linked.last() = archiveLink("Blue Sky/type.wav", "Blue Sky/Online.WAV", ArchiveItem::Kind::HardLink);
        QVERIFY(writeArchive(archive, kind, linked));
        QByteArray bytes = contentOf(archive);
        QVERIFY(hardLinksDeclaring(bytes, 100));
        QVERIFY(writeFile(archive, bytes));
    } else if (change == "drop lvback.gif") {
        QList<ArchiveItem> rest = items;
        rest.removeIf([](const ArchiveItem &item) { return item.name.endsWith("LVBack.GIF"); });
        QVERIFY(writeArchive(archive, kind, rest));
    }

    const QString directory = QDir::toNativeSeparators(tree.messenger());
    const ScratchTree::Snapshot before = tree.snapshot();
    const StepResults backup = BackupCurrentSkin(directory, sources);
    const bool allowed = backupAllowsInstall(backup, sources);
    const StepResults installed = allowed ? InstallSkin(directory, sources, {}, backup) : StepResults{};

    if (reason.isEmpty()) {
        QVERIFY(allowed);
        for (const StepResult &step : installed) {
            QVERIFY2(step.outcome == StepOutcome::Done, qPrintable(step.reason));
            const QByteArray want = step.item == 0 && plainBackground
                ? skinContent(0)
                : entryContent(sourceName(sources[step.item]).entry.join(u'/'));
            QCOMPARE(contentOf(tree.messengerFile(step.item)), want);
            QCOMPARE(contentOf(tree.backupFile(step.item)), messengerContent(step.item));
        }
        return;
    }
    // Nothing of the skin is installed, and each step says which entry and why.
    for (int i = 0; i < SkinItemCount; ++i)
        QCOMPARE(contentOf(tree.messengerFile(i)), messengerContent(i));
    const StepResults &failed = allowed ? installed : backup;
    for (const StepResult &step : failed) {
        if (step.kind == StepKind::BackupFolder)
            continue;
        QCOMPARE(step.outcome, StepOutcome::Failed);
        QVERIFY2(step.reason.contains(reason), qPrintable(step.reason));
        QVERIFY2(step.reason.contains("Blue Sky.archive"), qPrintable(step.reason));
    }
    if (nothingChanges) {
        QVERIFY(!allowed);
        QCOMPARE(ScratchTree::changes(before, tree.snapshot()), QStringList());
    }
}

// An entry is held to the size its archive declares: one that holds more
// is refused, and no more than one byte past the declared size is ever
// held, so that a bomb that claims to be small is stopped at once; one
// that holds fewer bytes is refused too, as it was cut short.
void TestSkinArchive::declaredSizeHeld_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("declared"); // the size the zip's headers are made to say; 0 to leave them
    QTest::addColumn<QString>("reason");
    QTest::newRow("more than declared") << "zip" << 100 << "is damaged";
    QTest::newRow("fewer than declared") << "zip" << (2 << 20) << "is damaged";
    // libarchive reads a hole at a sparse file's end as nothing, and says
    // nothing of it: only the declared size tells the file was cut short.
    QTest::newRow("fewer than declared, and nothing said") << "tar" << 0
                                                           << "is damaged: it holds 1.0 MiB where the archive says 2.0 MiB";
}

void TestSkinArchive::declaredSizeHeld()
{
    QFETCH(QString, kind);
    QFETCH(int, declared);
    QFETCH(QString, reason);

    ScratchTree tree;
    const QString archive = tree.path("bomb.archive");
    const QByteArray content(1 << 20, 'x');
    QVERIFY(writeArchive(archive, kind,
                         {ArchiveItem{"lvback.gif", content,
                                      kind == "tar" ? ArchiveItem::Kind::HoleAtEnd : ArchiveItem::Kind::File, {}}}));
    // In a zip, the sizes in the local header, the data descriptor and the
    // central directory, all set to `declared`.
    QByteArray bytes = contentOf(archive);
    const auto patch = [&](const QByteArray &signature, int offset) {
        int patched = 0;
        for (qsizetype at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 4)) {
            for (int k = 0; k < 4; ++k)
                bytes[at + offset + k] = char((quint32(declared) >> (8 * k)) & 0xff);
            ++patched;
        }
        return patched;
    };
    if (declared > 0) {
        QVERIFY(patch("PK\x01\x02", 24) == 1);
        patch("PK\x03\x04", 22);
        patch("PK\x07\x08", 12);
    }
    const QList<EntryContent> read = readArchiveEntries(
        MemoryBytes(bytes), {{"lvback.gif"}}, [](const QStringList &path) { return path.join(u'/'); }, "bomb.archive");
    QCOMPARE(read.size(), 1);
    QVERIFY(!read.front().result.ok);
    QCOMPARE(read.front().result.error, FsError::SourceRefused);
    QVERIFY2(read.front().result.reason.contains(reason), qPrintable(read.front().result.reason));
    QVERIFY(read.front().content.isEmpty());
}

// An archive that holds two files of one name: which one a text means
// cannot be told, so it is refused for every item that names it, however
// many do. (Found by fuzz_archive: the second item got the first file.)
void TestSkinArchive::oneNameTwice()
{
    ScratchTree tree;
    const QString archive = tree.path("twice.zip");
    QVERIFY(writeArchive(archive, "zip",
                         {archiveFile("a/type.wav", "first"), archiveFile("a/online.wav", "o"),
                          archiveFile("a/type.wav", "second, longer")}));
    const QByteArray bytes = contentOf(archive);
    const QList<EntryContent> read = readArchiveEntries(
        MemoryBytes(bytes), {{"a", "type.wav"}, {"a", "online.wav"}, {"a", "type.wav"}},
        [](const QStringList &path) { return path.join(u'/'); }, "twice.zip");
    QCOMPARE(read.size(), 3);
    for (qsizetype i : {0, 2}) {
        QCOMPARE(read[i].result.error, FsError::SourceRefused);
        QVERIFY2(read[i].result.reason.contains("is in the archive twice"), qPrintable(read[i].result.reason));
        QVERIFY(read[i].content.isEmpty());
    }
    QVERIFY(read[1].result.ok);
    QCOMPARE(read[1].content, QByteArray("o"));
}

// An archive of more entries than any skin has is refused before its list
// is held: a small file of countless empty entries must not take the
// memory such a list would.
void TestSkinArchive::countlessEntries_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("refused");
    QTest::newRow("as many as may be") << 10000 << false;
    QTest::newRow("one more") << 10001 << true;
}

void TestSkinArchive::countlessEntries()
{
    QFETCH(int, count);
    QFETCH(bool, refused);

    ScratchTree tree;
    const QString archive = tree.native("Countless.tar.gz");
    // The skin's file last, so that reading it takes the whole count.
    QList<ArchiveItem> items;
    for (int i = 1; i < count; ++i)
        items << archiveFile(QStringLiteral("Sky/empty-%1.txt").arg(i), "");
    items << archiveFile("Sky/lvback.gif", "GIF89a");
    QVERIFY(writeArchive(archive, "tar.gz", items));

    const ArchiveSkins skins = archiveSkins(archive);
    QVERIFY(skins.isArchive);
    QCOMPARE(!skins.result.ok, refused);
    if (refused) {
        QCOMPARE(skins.result.error, FsError::SourceRefused);
        QVERIFY2(skins.result.reason.contains("holds more than 10000 entries"), qPrintable(skins.result.reason));
    } else {
        QCOMPARE(skins.folders, QStringList{"Sky"});
    }
    // The install holds to the same count as the listing.
    FsResult result;
    const InputFile file = InputFile::open(archive, &result);
    QVERIFY2(result.ok, qPrintable(result.reason));
    const QList<EntryContent> read = readArchiveEntries(
        FileBytes(file), {{"Sky", "lvback.gif"}}, [](const QStringList &path) { return path.join(u'/'); }, archive);
    QCOMPARE(read.size(), 1);
    QCOMPARE(!read.front().result.ok, refused);
    if (refused)
        QVERIFY2(read.front().result.reason.contains("holds more than 10000 entries"),
                 qPrintable(read.front().result.reason));
    else
        QCOMPARE(read.front().content, QByteArray("GIF89a"));
}

// An archive that changes between its opening and the end of its reading
// is refused whole, even when what was read looks like a skin: the bytes
// may be half of one archive and half of another.
void TestSkinArchive::changedWhileRead()
{
    ScratchTree tree;
    const QString archive = tree.native("Blue Sky.zip");
    const QStringList names{"Blue Sky/LVBack.GIF", "Blue Sky/type.wav"};
    QVERIFY(writeArchive(archive, "zip", itemsOf(names)));
    QStringList texts;
    for (const QString &name : names)
        texts << entryText(archive, name.split(u'/'));
    // Another skin written over it, in place, once it is open.
    bool rewritten = false;
    const FileOpener opener = [&](const QString &text, FsResult *result) {
        InputFile file = InputFile::open(text, result);
        rewritten = writeArchive(archive, "zip", itemsOf(names + QStringList{"Blue Sky/online.wav"}));
        return file;
    };
    const std::vector<OpenedSource> opened = openSources(texts, opener);
    QVERIFY(rewritten);
    QCOMPARE(opened.size(), size_t(2));
    for (const OpenedSource &source : opened) {
        QCOMPARE(source.result.error, FsError::SourceRefused);
        QVERIFY2(source.result.reason.contains("changed while it was being read"), qPrintable(source.result.reason));
    }
}

QTEST_GUILESS_MAIN(TestSkinArchive)
#include "tst_skin_archive.moc"
