// The platform layer: filters for the file dialog, the dialog's remembered
// file name, where the real dialog starts, the seams that stand in for
// modal windows, and whether there is a display to start on.
#include "environment.h"
#ifndef _WIN32 // (Qt's Q_OS_WIN is not defined yet)
#include "displays.h"
#endif
#include "platform.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <memory>
#include <vector>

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
    void messageShowsNamesAsTheyAre();
    void chooserOffersEachItem_data();
    void chooserOffersEachItem();
    void chooserFitsTheScreen();
#ifndef Q_OS_WIN
    void displayReachable_data();
    void displayReachable();
#endif
    void cleanupTestCase();

private:
#ifndef Q_OS_WIN
    std::unique_ptr<taltrove::testing::VirtualDisplay> m_x11; // started by the first row that needs it
#endif
};

void TestPlatform::cleanupTestCase()
{
#ifndef Q_OS_WIN
    m_x11.reset();
#endif
}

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

// The real box: a name in the message is shown as it is, never as markup.
void TestPlatform::messageShowsNamesAsTheyAre()
{
    const QString text = QStringLiteral("Cannot read \"/skins/m<b>bold.gif\": no such file");
    bool rich = true;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // What QLabel itself goes by.
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() == text) {
                shown = label->text();
                rich = label->textFormat() == Qt::RichText
                    || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            }
        }
        box->button(QMessageBox::Ok)->click();
    });
    showMessage(nullptr, text, "Error");
    QCOMPARE(shown, text);
    QVERIFY(!rich);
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
        // A name in the text is never taken for markup.
        for (const QLabel *shown : dialog->findChildren<QLabel *>()) {
            if (shown->text() == label && shown->textFormat() != Qt::PlainText)
                label = "<as markup> " + label;
        }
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
    const std::optional<int> chosen = chooseItem(nullptr, "Taltrove - Setup", "<b>Which</b> one?", items);
    QCOMPARE(title, QString("Taltrove - Setup"));
    QCOMPARE(label, QString("<b>Which</b> one?"));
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

// An archive's name of any length: the text wraps and the dialog, OK and
// Cancel with it, stays within the screen.
void TestPlatform::chooserFitsTheScreen()
{
    const QString name = QString(240, u'x') + ".zip";
    const QStringList items{"Green", QString(200, u'r'), "(the archive's top folder)"};
    QRect frame;
    QRect room;
    bool wraps = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        frame = dialog->frameGeometry();
        room = dialog->screen()->availableGeometry();
        for (const QLabel *shown : dialog->findChildren<QLabel *>())
            wraps = wraps || (shown->wordWrap() && shown->height() > 2 * shown->fontMetrics().height());
        dialog->reject();
    });
    chooseItem(nullptr, "Taltrove - Setup", name + " holds more than one skin. Which one do you want?", items);
    QVERIFY(frame.isValid());
    QVERIFY2(frame.width() <= room.width(), qPrintable(QString("%1 > %2").arg(frame.width()).arg(room.width())));
    QVERIFY(wraps);
}

#ifndef Q_OS_WIN
void TestPlatform::displayReachable_data()
{
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM
    // DISPLAY: "ours" an X server of the test's own, "none there" a number
    // no server is at.
    QTest::addColumn<QString>("x11");
    // WAYLAND_DISPLAY; one starting with "/" names a path in the runtime
    // folder, and "WAYLAND_SOCKET" sets that alone, to one end of a
    // connected pair.
    QTest::addColumn<QString>("wayland");
    // The sockets in XDG_RUNTIME_DIR: names that take connections, and
    // with " gone" one whose compositor went away.
    QTest::addColumn<QStringList>("sockets");
    QTest::addColumn<bool>("reachable");
    using L = QStringList;

    // Platforms that need no display, or whatever the user asked for, are
    // Qt's to judge: the tests themselves run offscreen.
    QTest::newRow("offscreen") << "offscreen" << "" << "" << L{} << true;
    QTest::newRow("a platform of the user's") << "vnc:size=800x600" << "" << "" << L{} << true;
    QTest::newRow("X11, then offscreen") << "xcb;offscreen" << "none there" << "" << L{} << true;

    QTest::newRow("X11 with a display") << "xcb" << "ours" << "" << L{} << true;
    QTest::newRow("X11 with none") << "xcb" << "" << "" << L{} << false;
    // Qt would abort, advising to reinstall the program.
    QTest::newRow("X11 with a display no server is at") << "xcb" << "none there" << "" << L{} << false;
    QTest::newRow("X11 with arguments, and none") << "xcb:foo=1" << "" << "" << L{} << false;
    QTest::newRow("X11 where only Wayland is") << "xcb" << "" << "wayland-1" << L{"wayland-1"} << false;
    QTest::newRow("Wayland") << "wayland" << "" << "wayland-1" << L{"wayland-1"} << true;
    QTest::newRow("Wayland by its default socket") << "wayland-egl" << "" << "" << L{"wayland-0"} << true;
    QTest::newRow("Wayland by a path") << "wayland" << "" << "/compositor" << L{"compositor"} << true;
    QTest::newRow("Wayland named, no socket there") << "wayland" << "" << "wayland-9" << L{"wayland-0"} << false;
    QTest::newRow("Wayland's socket, its compositor gone") << "wayland" << "" << "wayland-1"
                                                           << L{"wayland-1 gone"} << false;
    QTest::newRow("Wayland's default socket, its compositor gone") << "wayland" << "" << "" << L{"wayland-0 gone"}
                                                                   << false;
    QTest::newRow("Wayland where only X11 is") << "wayland" << "ours" << "" << L{} << false;
    QTest::newRow("Wayland or X11, X11 there") << "wayland;xcb" << "ours" << "" << L{} << true;
    QTest::newRow("Wayland or X11, neither answers") << "wayland;xcb" << "none there" << "wayland-9" << L{}
                                                     << false;

    QTest::newRow("Qt's default, X11 there") << "" << "ours" << "" << L{} << true;
    QTest::newRow("Qt's default, Wayland there") << "" << "" << "wayland-1" << L{"wayland-1"} << true;
    QTest::newRow("Qt's default, nothing there") << "" << "" << "" << L{} << false;
    QTest::newRow("Qt's default, a display no server is at") << "" << "none there" << "" << L{} << false;
    QTest::newRow("Qt's default, a Wayland name with no socket, no X11") << "" << "" << "wayland-9" << L{}
                                                                         << false;
    // A compositor that starts the program hands it a connected socket
    // (WAYLAND_SOCKET), and sets no WAYLAND_DISPLAY.
    QTest::newRow("Wayland through WAYLAND_SOCKET alone") << "wayland" << "" << "WAYLAND_SOCKET" << L{} << true;
    QTest::newRow("Qt's default, WAYLAND_SOCKET alone") << "" << "" << "WAYLAND_SOCKET" << L{} << true;
}

void TestPlatform::displayReachable()
{
    QFETCH(QString, platform);
    QFETCH(QString, x11);
    QFETCH(QString, wayland);
    QFETCH(QStringList, sockets);
    QFETCH(bool, reachable);

    using namespace taltrove::testing;
    EnvironmentGuard guards[]{EnvironmentGuard("QT_QPA_PLATFORM"), EnvironmentGuard("DISPLAY"),
                              EnvironmentGuard("WAYLAND_DISPLAY"), EnvironmentGuard("WAYLAND_SOCKET"),
                              EnvironmentGuard("XDG_RUNTIME_DIR"), EnvironmentGuard("XAUTHORITY")};
    Q_UNUSED(guards);
    qunsetenv("WAYLAND_SOCKET");
    qunsetenv("XAUTHORITY");
    const auto set = [](const char *name, const QString &value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    };
    if (x11 == QLatin1String("ours")) {
        if (!m_x11)
            m_x11 = std::make_unique<VirtualDisplay>();
        QVERIFY2(m_x11->isValid(), qPrintable(m_x11->error()));
        x11 = m_x11->display();
    } else if (x11 == QLatin1String("none there")) {
        x11 = displayWithNoServer();
    }
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    std::vector<std::unique_ptr<UnixSocket>> listening;
    for (const QString &socket : std::as_const(sockets)) {
        const bool gone = socket.endsWith(QLatin1String(" gone"));
        listening.push_back(std::make_unique<UnixSocket>(runtime.filePath(socket.section(u' ', 0, 0)), !gone));
        QVERIFY(listening.back()->isValid());
    }
    if (wayland.startsWith(u'/'))
        wayland = runtime.path() + wayland;
    set("QT_QPA_PLATFORM", platform);
    set("DISPLAY", x11);
    // "WAYLAND_SOCKET": one end of a connected pair, by its number.
    int pair[2] = {-1, -1};
    const auto closePair = qScopeGuard([&] {
        for (int fd : pair) {
            if (fd >= 0)
                ::close(fd);
        }
    });
    if (wayland == QLatin1String("WAYLAND_SOCKET")) {
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
        qputenv("WAYLAND_SOCKET", QByteArray::number(pair[0]));
        wayland.clear();
    }
    set("WAYLAND_DISPLAY", wayland);
    set("XDG_RUNTIME_DIR", runtime.path());

    QCOMPARE(taltrove::shell::displayReachable(), reachable);
}
#endif

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
