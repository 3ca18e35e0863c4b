/*
 * Checks the fixed table of four skin items and the helpers that join an install directory to an
 * item's target and backup suffixes. table() compares each entry by index, while paths() runs the
 * rows of paths_data() through targetPath, backupPath and backupFolderPath.
 */
#include "skin_item.h"

#include <QTest>

using namespace taltrove::installer;

class TestSkinItem : public QObject
{
    Q_OBJECT
private slots:
    void table();
    void paths_data();
    void paths();
};

void TestSkinItem::table()
{
    const auto &items = skinItems();
    const QStringList labels{"Buddy List Background", "New Email Sound", "Buddy Online Sound",
                             "Instant Message Sound"};
    const QStringList names{"lvback.gif", "newemail.wav", "online.wav", "type.wav"};
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(items[i].label, labels[i]);
        QCOMPARE(items[i].targetSuffix, "\\" + names[i]);
        QCOMPARE(items[i].backupSuffix, "\\Backup\\" + names[i]);
    }
    // Only item 0, the background picture, takes the image filter; every later item takes the
    // sound filter.
    QCOMPARE(items[0].filter, QString("Image File|*.gif"));
    for (int i = 1; i < SkinItemCount; ++i)
        QCOMPARE(items[i].filter, QString("Sound File|*.wav"));
    QCOMPARE(backupFolderSuffix(), QString("\\Backup"));
}

void TestSkinItem::paths_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("folder");

    QTest::newRow("default directory") << "C:\\Program Files\\Messenger" << 0
        << "C:\\Program Files\\Messenger\\lvback.gif"
        << "C:\\Program Files\\Messenger\\Backup\\lvback.gif"
        << "C:\\Program Files\\Messenger\\Backup";
    // The directory is joined as plain text with no trimming, so "C:\" plus "\type.wav" keeps both
    // backslashes.
    QTest::newRow("drive root keeps doubled separator") << "C:\\" << 3
        << "C:\\\\type.wav" << "C:\\\\Backup\\type.wav" << "C:\\\\Backup";
    // With plain joining, an empty directory leaves the suffix alone, and leading or trailing
    // blanks stay untouched.
    QTest::newRow("empty text gives bare suffixes") << "" << 1
        << "\\newemail.wav" << "\\Backup\\newemail.wav" << "\\Backup";
    QTest::newRow("blanks are kept") << " D:\\x " << 2
        << " D:\\x \\online.wav" << " D:\\x \\Backup\\online.wav" << " D:\\x \\Backup";
}

void TestSkinItem::paths()
{
    QFETCH(QString, directory);
    QFETCH(int, item);
    QFETCH(QString, target);
    QFETCH(QString, backup);
    QFETCH(QString, folder);
    QCOMPARE(targetPath(directory, item), target);
    QCOMPARE(backupPath(directory, item), backup);
    // The backup folder path depends only on the directory, so each row checks it whatever the
    // item.
    QCOMPARE(backupFolderPath(directory), folder);
}

QTEST_GUILESS_MAIN(TestSkinItem)
#include "tst_skin_item.moc"
