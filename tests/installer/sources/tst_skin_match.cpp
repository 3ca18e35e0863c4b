// Which file of a skin's folder each item gets, by name alone: the rule the
// Setup page uses for a drop and the command line for --skin.
#include "scratch_tree.h"
#include "skin_match.h"

#include <QDir>
#include <QFile>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace taltrove;
using namespace taltrove::testing;
using installer::SkinItemCount;
using L = QStringList;

class TestSkinMatch : public QObject
{
    Q_OBJECT
private slots:
    void folder_data();
    void folder();
    void reasons_data();
    void reasons();
    void droppedFiles();
    void notAFolder_data();
    void notAFolder();
};

void TestSkinMatch::folder_data()
{
    // Entries of the folder "skin": "name" a file, "sub/name" a file in a
    // subfolder, "name/" a folder, "name>target" a link (the target relative
    // to "skin"; "../outside.gif" lies beside it), "raw:name" a file named
    // by the bytes of a percent-encoded name.
    QTest::addColumn<QStringList>("entries");
    // The name each item gets, "|"-separated; "-" for none.
    QTest::addColumn<QString>("expected");

    QTest::newRow("exact names") << L{"lvback.gif", "newemail.wav", "online.wav", "type.wav", "readme.txt"}
                                 << "lvback.gif|newemail.wav|online.wav|type.wav";
    QTest::newRow("other letter case") << L{"LVBACK.GIF", "NewEmail.Wav", "ONLINE.wav", "Type.WAV"}
                                       << "LVBACK.GIF|NewEmail.Wav|ONLINE.wav|Type.WAV";
    QTest::newRow("a lone .gif is the background") << L{"Blue Sky.GIF", "online.wav", "notes.txt"}
                                                    << "Blue Sky.GIF|-|online.wav|-";
    QTest::newRow("two .gifs: no background") << L{"sky.gif", "night.gif", "type.wav"} << "-|-|-|type.wav";
    QTest::newRow("lvback.gif wins over another .gif") << L{"sky.gif", "Lvback.gif"} << "Lvback.gif|-|-|-";
    QTest::newRow("a subfolder is not looked into")
        << L{"sub/lvback.gif", "sub/online.wav", "sub/sky.gif", "newemail.wav"} << "-|newemail.wav|-|-";
    QTest::newRow("a folder named as a file") << L{"lvback.gif/", "type.wav/", "online.wav"} << "-|-|online.wav|-";
    QTest::newRow("nothing matched") << L{"readme.txt", "sky.png", "online.mp3", "type.wav.bak"} << "-|-|-|-";
    QTest::newRow("empty folder") << L{} << "-|-|-|-";
    // Letter case is folded for ASCII letters only: the Kelvin sign folds
    // to "k" under Unicode's rules, but names no lvback.gif, so the two
    // pictures leave the background open.
    QTest::newRow("a Kelvin sign for the k") << L{QStringLiteral("lvbac\u212A.gif"), "sky.gif"} << "-|-|-|-";
#ifdef Q_OS_UNIX
    // Windows names ignore letter case, so there the two are one file.
    QTest::newRow("the exact spelling wins") << L{"LVBACK.GIF", "lvback.gif", "Online.wav", "ONLINE.WAV"}
                                             << "lvback.gif|-|-|-";
    QTest::newRow("a link to a file outside is not taken")
        << L{"lvback.gif>../outside.gif", "sky.gif>../outside.gif", "online.wav"} << "-|-|online.wav|-";
    QTest::newRow("nor one to a file in a subfolder, nor one to nothing")
        << L{"online.wav>sub/online.wav", "type.wav>gone.wav", "sub/x"} << "-|-|-|-";
    QTest::newRow("nor one to a folder beside it")
        << L{"lvback.gif>sub", "online.wav>sub", "sub/"} << "-|-|-|-";
    QTest::newRow("a link to a file beside it is taken")
        << L{"lvback.gif>Blue Sky.gif", "Blue Sky.gif", "type.wav>sound.wav", "sound.wav"}
        << "lvback.gif|-|-|type.wav";
    // Decoded, the name would read "sky\uFFFD.gif", which names no file here.
    QTest::newRow("a name that is not valid UTF-8 is not taken")
        << L{"raw:sky%FF.gif", "online.wav"} << "-|-|online.wav|-";
#endif
}

// Makes the folder "skin" of folder_data()'s entries, with "outside.gif"
// beside it.
bool makeSkinFolder(ScratchTree &tree, const QStringList &entries)
{
    tree.folders({"skin"}).file("outside.gif", "GIF89a outside");
    for (const QString &entry : entries) {
        const QString path = tree.path("skin/" + entry.section(u'>', 0, 0));
        if (entry.endsWith(u'/')) {
            tree.folders({"skin/" + entry});
        } else if (entry.contains(u'>')) {
            if (!QFile::link(entry.section(u'>', 1), path))
                return false;
        } else if (entry.startsWith("raw:")) {
#ifdef Q_OS_UNIX
            const QByteArray raw = QFile::encodeName(tree.path("skin/")) + QByteArray::fromPercentEncoding(entry.mid(4).toLatin1());
            const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0)
                return false;
            ::close(fd);
#endif
        } else {
            if (!QDir().mkpath(QFileInfo(path).absolutePath()))
                return false;
            tree.file("skin/" + entry, entry.toUtf8());
        }
    }
    return tree.isValid();
}

void TestSkinMatch::folder()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);

    ScratchTree tree;
    QVERIFY(makeSkinFolder(tree, entries));

    const QString folder = tree.native("skin");
    const installer::FolderListing listing = installer::skinFolderFiles(folder);
    QVERIFY2(listing.result.ok, qPrintable(listing.result.reason));
    const installer::SkinFiles found = installer::matchSkinFiles(listing.files);

    const QStringList names = expected.split(u'|');
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString want = names[i] == "-" ? QString() : folder + QDir::separator() + names[i];
        QCOMPARE(found[i], want);
    }
}

void TestSkinMatch::reasons_data()
{
    // Entries as in folder_data().
    QTest::addColumn<QStringList>("entries");
    // The name each item gets, "|"-separated, "-" for none; then the reason
    // for each item, "" where there was no choice to make.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("why");

    const QString none;
    QTest::newRow("two pictures and no lvback.gif")
        << L{"a.gif", "b.gif", "type.wav"} << "-|-|-|type.wav"
        << L{"two pictures (a.gif, b.gif) and no lvback.gif, so none was taken", none, none, none};
    QTest::newRow("many pictures")
        << L{"1.gif", "2.gif", "3.gif", "4.gif", "5.gif", "6.gif"} << "-|-|-|-"
        << L{"six pictures (1.gif, 2.gif, 3.gif and 3 more) and no lvback.gif, so none was taken", none, none,
             none};
    QTest::newRow("a folder named as a file")
        << L{"lvback.gif/", "type.wav/", "online.wav"} << "-|-|online.wav|-"
        << L{"lvback.gif is a folder, so it was not taken", none, none, "type.wav is a folder, so it was not taken"};
#ifdef Q_OS_UNIX
    // Windows names ignore letter case, so there the two are one file.
    QTest::newRow("the exact spelling wins")
        << L{"LVBACK.GIF", "lvback.gif", "Online.wav", "ONLINE.WAV", "type.wav"} << "lvback.gif|-|-|type.wav"
        << L{"lvback.gif taken; LVBACK.GIF left", none,
             "two files named online.wav in other letter case (ONLINE.WAV, Online.wav), so none was taken", none};
    QTest::newRow("links that lead elsewhere")
        << L{"lvback.gif>../outside.gif", "newemail.wav>gone.wav", "online.wav>sub/online.wav", "sub/online.wav",
             "type.wav>sub"}
        << "-|-|-|-"
        << L{"lvback.gif leads outside the skin folder, so it was not taken",
             "newemail.wav leads to nothing, so it was not taken", "online.wav leads into a subfolder, so it was not taken",
             "type.wav leads to a folder, so it was not taken"};
    QTest::newRow("a link leading out, and the only other picture")
        << L{"lvback.gif>../outside.gif", "sky.gif"} << "sky.gif|-|-|-"
        << L{"lvback.gif leads outside the skin folder, so it was not taken; sky.gif taken, the only picture", none,
             none, none};
#endif
}

// The matching says why it took a file where it had a choice, and why it
// took none where it could have taken one.
void TestSkinMatch::reasons()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    QFETCH(QStringList, why);

    ScratchTree tree;
    QVERIFY(makeSkinFolder(tree, entries));
    const QString folder = tree.native("skin");
    const installer::FolderListing listing = installer::skinFolderFiles(folder);
    QVERIFY2(listing.result.ok, qPrintable(listing.result.reason));
    const installer::SkinMatch match = installer::matchSkin(listing.files + listing.leftOut);

    const QStringList names = expected.split(u'|');
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(match.files[i], names[i] == "-" ? QString() : folder + QDir::separator() + names[i]);
        QCOMPARE(match.why[i], why[i]);
    }
    // What cannot be taken is only named, never taken.
    QCOMPARE(installer::matchSkinFiles(listing.files), match.files);
}

// Files dropped together are matched as a folder's are, each by its own
// name wherever it lies; the same file twice counts once.
void TestSkinMatch::droppedFiles()
{
    const auto candidate = [](const QString &path) {
        return installer::SkinCandidate{path, path.section(u'/', -1)};
    };
    installer::SkinFiles found = installer::matchSkinFiles(
        {candidate("/a/Sky.gif"), candidate("/b/TYPE.WAV"), candidate("/a/Sky.gif"), candidate("/c/x.wav")});
    QCOMPARE(found, (installer::SkinFiles{"/a/Sky.gif", "", "", "/b/TYPE.WAV"}));
    // The same name from two places is a guess either way.
    found = installer::matchSkinFiles({candidate("/a/online.wav"), candidate("/b/online.wav")});
    QCOMPARE(found, installer::SkinFiles{});
    // And it is said why, with the paths, since the names are the same.
    const installer::SkinMatch match =
        installer::matchSkin({candidate("/a/online.wav"), candidate("/b/online.wav"), candidate("/b/x.gif")});
    QCOMPARE(match.why, (std::array<QString, SkinItemCount>{
                            "", "", "two files named online.wav (/a/online.wav, /b/online.wav), so none was taken", ""}));
}

void TestSkinMatch::notAFolder_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "gone" << "does not exist";
    QTest::newRow("a file") << "file.txt" << "is not a folder";
}

void TestSkinMatch::notAFolder()
{
    QFETCH(QString, relative);
    QFETCH(QString, reason);
    ScratchTree tree;
    tree.file("file.txt", "text");
    const installer::FolderListing listing = installer::skinFolderFiles(tree.native(relative));
    QVERIFY(!listing.result.ok);
    QVERIFY2(listing.result.reason.contains(reason), qPrintable(listing.result.reason));
    QVERIFY(listing.files.isEmpty());
}

QTEST_GUILESS_MAIN(TestSkinMatch)
#include "tst_skin_match.moc"
