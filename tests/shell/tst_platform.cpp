// The platform layer: filters for the file dialog, the dialog's remembered
// file name, and the seams that stand in for modal windows.
#include "platform.h"

#include <QTest>

using namespace taltrove::shell;

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void qtFilter_data();
    void qtFilter();
    void fileNameSurvivesACancel();
    void messageSeamSeesEverything();
};

void TestPlatform::cleanup()
{
    setMessageHandler({});
    setOpenFileHandler({});
}

void TestPlatform::qtFilter_data()
{
    QTest::addColumn<QString>("pipes");
    QTest::addColumn<QString>("qt");

    QTest::newRow("image") << "Image File|*.gif" << "Image File (*.gif)";
    QTest::newRow("sound") << "Sound File|*.wav" << "Sound File (*.wav)";
    QTest::newRow("two pairs") << "Pictures|*.gif;*.jpg|All|*.*" << "Pictures (*.gif *.jpg);;All (*.*)";
    QTest::newRow("none") << "" << "";
}

void TestPlatform::qtFilter()
{
    QFETCH(QString, pipes);
    QFETCH(QString, qt);
    QCOMPARE(taltrove::shell::qtFilter(pipes), qt);
}

void TestPlatform::fileNameSurvivesACancel()
{
    QList<std::optional<QString>> answers{QString("/skins/a.gif"), std::nullopt, QString("/skins/b.wav")};
    QList<OpenFileRequest> seen;
    setOpenFileHandler([&](const OpenFileRequest &request) {
        seen << request;
        return answers.takeFirst();
    });

    CommonDialog cd;
    QCOMPARE(cd.FileName, QString());
    cd.Filter = "Image File|*.gif";
    cd.ShowOpen(nullptr);
    QCOMPARE(cd.FileName, QString("/skins/a.gif"));
    cd.Filter = "Sound File|*.wav";
    cd.ShowOpen(nullptr);
    QCOMPARE(cd.FileName, QString("/skins/a.gif"));
    cd.ShowOpen(nullptr);
    QCOMPARE(cd.FileName, QString("/skins/b.wav"));

    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0].filter, QString("Image File|*.gif"));
    QCOMPARE(seen[1].filter, QString("Sound File|*.wav"));
    QCOMPARE(seen[1].fileName, QString("/skins/a.gif"));
}

void TestPlatform::messageSeamSeesEverything()
{
    QList<MessageRequest> seen;
    setMessageHandler([&](const MessageRequest &request) { seen << request; });
    showMessage(nullptr, "You have nothing to install", "Error");
    showMessage(nullptr, "Could not copy", "Error", MessageIcon::Warning);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].text, QString("You have nothing to install"));
    QCOMPARE(seen[0].title, QString("Error"));
    QCOMPARE(seen[0].icon, MessageIcon::Information);
    QCOMPARE(seen[1].icon, MessageIcon::Warning);
}

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
