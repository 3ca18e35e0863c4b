// The platform layer: filters for the file dialog, the dialog's remembered
// file name, where the real dialog starts, the seams that stand in for
// modal windows, and whether there is a display to start on.
#include "environment.h"
#include "platform.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace taltrove::shell;

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void qtFilter_data();
    void qtFilter();
    void fileNameSurvivesACancel();
#ifndef Q_OS_WIN
    // Windows opens its own Open dialog, which a test cannot drive (and on
    // Windows proper would wait for a user).
    void dialogStartsOnNoFileOfTheWrongType_data();
    void dialogStartsOnNoFileOfTheWrongType();
#endif
    void messageSeamSeesEverything();
    void chooserOffersEachItem_data();
    void chooserOffersEachItem();
#ifndef Q_OS_WIN
    void displayReachable_data();
    void displayReachable();
#endif
};

void TestPlatform::cleanup()
{
    setMessageHandler({});
    setOpenFileHandler({});
    setChoiceHandler({});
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

#ifndef Q_OS_WIN
void TestPlatform::dialogStartsOnNoFileOfTheWrongType_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("remembered"); // the last pick, in the skins folder
    QTest::addColumn<QString>("chosen");     // what the file-name box shows

    QTest::newRow("picture, then a sound") << "Sound File|*.wav" << "back.gif" << "";
    QTest::newRow("sound, then a sound") << "Sound File|*.wav" << "chime.wav" << "chime.wav";
    QTest::newRow("capital extension") << "Sound File|*.wav" << "LOUD.WAV" << "LOUD.WAV";
    QTest::newRow("picture, then a picture") << "Image File|*.gif" << "back.gif" << "back.gif";
    QTest::newRow("sound, then a picture") << "Image File|*.gif" << "chime.wav" << "";
}

// The real dialog, opened after an earlier pick: it starts in that pick's
// folder, shows only files of its filter, and chooses the old pick only
// when it is one of them. A cancel keeps the remembered name.
void TestPlatform::dialogStartsOnNoFileOfTheWrongType()
{
    QFETCH(QString, filter);
    QFETCH(QString, remembered);
    QFETCH(QString, chosen);

    QTemporaryDir dir;
    const QString skins = QDir(dir.path()).filePath("skins");
    QVERIFY(QDir().mkpath(skins));
    for (const char *name : {"back.gif", "chime.wav", "LOUD.WAV"}) {
        QFile file(QDir(skins).filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    CommonDialog cd;
    cd.Filter = filter;
    cd.FileName = QDir(skins).filePath(remembered);
    QString folder = "<no dialog>";
    QString box;
    QStringList listed;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        folder = dialog->directory().absolutePath();
        box = dialog->findChild<QLineEdit *>("fileNameEdit")->text();
        auto *view = dialog->findChild<QListView *>("listView");
        // The listing fills in the background; an empty one shows as a
        // failure below.
        (void)QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) > 0; });
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        dialog->reject();
    });
    cd.ShowOpen(nullptr);

    QCOMPARE(folder, skins);
    QCOMPARE(box, chosen);
    const QString pattern = filter.section('|', 1);
    QVERIFY(!listed.isEmpty());
    for (const QString &name : listed)
        QVERIFY2(QDir::match(pattern, name), qPrintable(name + " is listed"));
    QCOMPARE(cd.FileName, QDir(skins).filePath(remembered));
}
#endif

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

void TestPlatform::chooserOffersEachItem_data()
{
    QTest::addColumn<int>("pick"); // the row picked, or -1 for Cancel
    QTest::newRow("the first") << 0;
    QTest::newRow("the last") << 2;
    QTest::newRow("cancelled") << -1;
}

// The real chooser: a modal window with the text and every item, the first
// preselected; it answers with the index picked, or nothing on Cancel.
// The seam sees the same request.
void TestPlatform::chooserOffersEachItem()
{
    QFETCH(int, pick);
    const QStringList items{"Green", "Red", "Blue Sky"};
    QString title = "<no dialog>";
    QString label;
    QStringList listed;
    QString preselected;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        label = dialog->labelText();
        auto *view = dialog->findChild<QListView *>();
        if (view) {
            for (int row = 0; row < view->model()->rowCount(); ++row)
                listed << view->model()->index(row, 0).data().toString();
            preselected = view->currentIndex().data().toString();
            if (pick >= 0)
                view->setCurrentIndex(view->model()->index(pick, 0));
        }
        pick >= 0 ? dialog->accept() : dialog->reject();
    });
    const std::optional<int> chosen = chooseItem(nullptr, "Taltrove - Setup", "Which one?", items);
    QCOMPARE(title, QString("Taltrove - Setup"));
    QCOMPARE(label, QString("Which one?"));
    QCOMPARE(listed, items);
    QCOMPARE(preselected, items.front());
    QCOMPARE(chosen, pick >= 0 ? std::optional<int>(pick) : std::nullopt);

    QList<ChoiceRequest> seen;
    setChoiceHandler([&](const ChoiceRequest &request) -> std::optional<int> {
        seen << request;
        return 1;
    });
    QCOMPARE(chooseItem(nullptr, "Taltrove - Setup", "Which one?", items), std::optional<int>(1));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.front().items, items);
    QCOMPARE(seen.front().text, QString("Which one?"));
}

#ifndef Q_OS_WIN
void TestPlatform::displayReachable_data()
{
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM
    QTest::addColumn<QString>("x11");      // DISPLAY
    QTest::addColumn<QString>("wayland");  // WAYLAND_DISPLAY
    QTest::addColumn<bool>("socket");      // XDG_RUNTIME_DIR holds wayland-0
    QTest::addColumn<bool>("reachable");

    // Platforms that need no display, or whatever the user asked for, are
    // Qt's to judge: the tests themselves run offscreen.
    QTest::newRow("offscreen") << "offscreen" << "" << "" << false << true;
    QTest::newRow("a platform of the user's") << "vnc:size=800x600" << "" << "" << false << true;
    QTest::newRow("X11, then offscreen") << "xcb;offscreen" << "" << "" << false << true;

    QTest::newRow("X11 with a display") << "xcb" << ":0" << "" << false << true;
    QTest::newRow("X11 with none") << "xcb" << "" << "" << false << false;
    QTest::newRow("X11 with arguments, and none") << "xcb:foo=1" << "" << "" << false << false;
    QTest::newRow("X11 where only Wayland is") << "xcb" << "" << "wayland-1" << true << false;
    QTest::newRow("Wayland") << "wayland" << "" << "wayland-1" << false << true;
    QTest::newRow("Wayland by its default socket") << "wayland-egl" << "" << "" << true << true;
    QTest::newRow("Wayland where only X11 is") << "wayland" << ":0" << "" << false << false;
    QTest::newRow("Wayland or X11, X11 there") << "wayland;xcb" << ":0" << "" << false << true;

    QTest::newRow("Qt's default, X11 there") << "" << ":0" << "" << false << true;
    QTest::newRow("Qt's default, Wayland there") << "" << "" << "wayland-1" << false << true;
    QTest::newRow("Qt's default, nothing there") << "" << "" << "" << false << false;
}

void TestPlatform::displayReachable()
{
    QFETCH(QString, platform);
    QFETCH(QString, x11);
    QFETCH(QString, wayland);
    QFETCH(bool, socket);
    QFETCH(bool, reachable);

    using taltrove::testing::EnvironmentGuard;
    EnvironmentGuard guards[]{EnvironmentGuard("QT_QPA_PLATFORM"), EnvironmentGuard("DISPLAY"),
                              EnvironmentGuard("WAYLAND_DISPLAY"), EnvironmentGuard("WAYLAND_SOCKET"),
                              EnvironmentGuard("XDG_RUNTIME_DIR")};
    Q_UNUSED(guards);
    qunsetenv("WAYLAND_SOCKET");
    const auto set = [](const char *name, const QString &value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    };
    set("QT_QPA_PLATFORM", platform);
    set("DISPLAY", x11);
    set("WAYLAND_DISPLAY", wayland);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    if (socket)
        QVERIFY(QFile(runtime.filePath("wayland-0")).open(QIODevice::WriteOnly));
    set("XDG_RUNTIME_DIR", runtime.path());

    QCOMPARE(taltrove::shell::displayReachable(), reachable);
}
#endif

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
