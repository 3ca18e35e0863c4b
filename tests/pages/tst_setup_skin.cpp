// A whole skin in one move and its picture before it is installed: files
// and folders dropped on the Setup page, and the Background box's tooltip.
// The drops go through the window, as the platform sends them, so the
// control under the point is the one that gets them.
#include "archives.h"
#include "files.h"
#include "forms.h"
#include "scratch_tree.h"
#include "setup.h"
#include "skin_source.h"
#include "startup.h"
#include "wizard_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QScopeGuard>
#include <QWindow>

#include <cerrno>
#include <memory>

using namespace taltrove;
using namespace taltrove::testing;
using installer::SkinItemCount;
using L = QStringList;

namespace {

const char *const Boxes[] = {"Text1", "Text2", "Text3", "Text4"};
const char *const Buttons[] = {"Command4", "Command5", "Command6", "Command7"};

// A 1 x 1 GIF: Qt reads GIFs but does not write them.
const QByteArray OnePixelGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");

struct Dropped {
    bool taken = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags `data` onto the window at `at`, moves it there once and drops it.
Dropped dropAt(QWidget *window, const QPoint &at, const QMimeData &data,
               Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
{
    QWindow *handle = window->windowHandle();
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(handle, &leave);
        return {};
    }
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &drop);
    return {drop.isAccepted(), drop.dropAction()};
}

QPoint centreOf(QWidget *window, const char *control)
{
    auto *widget = window->findChild<QWidget *>(QLatin1String(control));
    return widget->mapTo(window, widget->rect().center());
}

QMimeData *urls(const QList<QUrl> &list)
{
    auto *data = new QMimeData;
    data->setUrls(list);
    return data;
}

} // namespace

class TestSetupSkin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void oneFileOnABox_data();
    void oneFileOnABox();
    void dropOnThePage_data();
    void dropOnThePage();
    void neverTakenAsAMove();

    void archiveDropped_data();
    void archiveDropped();
    void archiveInstalledAtNext();

    void pictureTip_data();
    void pictureTip();
    void tipReadsTheFileOnlyWhenShown();
    void tipByKeyboard();
};

void TestSetupSkin::initTestCase()
{
    shell::applyLook();
}

void TestSetupSkin::cleanup()
{
    QToolTip::hideText();
    // A tip goes after a short delay (and a fade where the style has one),
    // then for good.
    QTRY_VERIFY(!QToolTip::isVisible());
    QTRY_COMPARE(testing::leftoverWindows(), QStringList());
}

void TestSetupSkin::oneFileOnABox_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("onButton"); // on the box's "..." button rather than the box
    for (int i = 0; i < SkinItemCount; ++i) {
        QTest::addRow("%s", Boxes[i]) << i << false;
        QTest::addRow("%s", Buttons[i]) << i << true;
    }
}

// The box takes the file's path in the dialog's form, whatever the file
// is; the other boxes keep their text, and nothing else happens.
void TestSetupSkin::oneFileOnABox()
{
    QFETCH(int, item);
    QFETCH(bool, onButton);
    MessengerTree tree;
    Wizard wizard;
    wizard.run(paths::ToSetup);
    QWidget *window = wizard.window(forms::Setup);
    for (int i = 0; i < SkinItemCount; ++i)
        wizard.control<QLineEdit>(forms::Setup, Boxes[i])->setText("typed " + QString::number(i));

    // A picture dropped on a sound's box goes there all the same, as the
    // dialog would let it.
    const QString file = tree.skinFile(0);
    std::unique_ptr<QMimeData> data(urls({QUrl::fromLocalFile(file)}));
    data->setText(file); // as file managers add; it must not be typed in
    const Dropped dropped = dropAt(window, centreOf(window, onButton ? Buttons[item] : Boxes[item]), *data);

    QVERIFY(dropped.taken);
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString expected = i == item ? QDir::toNativeSeparators(file) : "typed " + QString::number(i);
        QCOMPARE(wizard.control<QLineEdit>(forms::Setup, Boxes[i])->text(), expected);
    }
    QVERIFY(wizard.messages.isEmpty());
    QVERIFY(wizard.openFileRequests.isEmpty());
    QCOMPARE(wizard.visible(), L{"skin4"});
}

void TestSetupSkin::dropOnThePage_data()
{
    // What is dropped: paths below the tree ("blue" a folder of files) or,
    // with a scheme, addresses as they stand.
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("where");    // the control the drop lands on
    QTest::addColumn<QStringList>("after"); // each box, "=" as it was; paths below the tree
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("message");     // the "nothing matched" box

    const L all{"skin/lvback.gif", "skin/newemail.wav", "skin/online.wav", "skin/type.wav"};
    QTest::newRow("a folder on a heading") << L{"skin"} << "Label1" << all << true << false;
    QTest::newRow("a folder on a box is for the page") << L{"skin"} << "Text2" << all << true << false;
    QTest::newRow("a folder on a button is for the page") << L{"skin"} << "Command7" << all << true << false;
    QTest::newRow("a folder on the note") << L{"skin"} << "Label5" << all << true << false;
    QTest::newRow("several files on the check box")
        << L{"skin/type.wav", "skin/online.wav", "blue/readme.txt"} << "Check1"
        << L{"=", "=", "skin/online.wav", "skin/type.wav"} << true << false;
    QTest::newRow("several files on a box are for the page")
        << L{"skin/type.wav", "skin/newemail.wav"} << "Text1" << L{"=", "skin/newemail.wav", "=", "skin/type.wav"}
        << true << false;
    QTest::newRow("a folder with a lone .gif, names in other case")
        << L{"blue"} << "Label3" << L{"blue/Blue Sky.GIF", "blue/NEWEMAIL.WAV", "=", "="} << true << false;
    QTest::newRow("a folder's subfolder is a folder of its own")
        << L{"blue/deep"} << "Label2" << L{"=", "=", "blue/deep/online.wav", "="} << true << false;
    QTest::newRow("nothing matched: the skin files are a level down")
        << L{"blue/readme.txt", "other"} << "Label2" << L{"=", "=", "=", "="} << true << true;
    QTest::newRow("a web address on the page")
        << L{"https://example.com/skin/lvback.gif"} << "Label1" << L{"=", "=", "=", "="} << false << false;
    QTest::newRow("a web address on a box")
        << L{"https://example.com/skin/lvback.gif"} << "Text1" << L{"=", "=", "=", "="} << false << false;
}

void TestSetupSkin::dropOnThePage()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, where);
    QFETCH(QStringList, after);
    QFETCH(bool, taken);
    QFETCH(bool, message);

    MessengerTree tree;
    tree.folders({"blue/deep", "other/sub"})
        .file("blue/Blue Sky.GIF", "GIF89a")
        .file("blue/NEWEMAIL.WAV", "RIFF")
        .file("blue/readme.txt", "a skin")
        .file("blue/deep/online.wav", "RIFF")
        .file("other/notes.txt", "notes")
        .file("other/sub/lvback.gif", "GIF89a");
    QVERIFY(tree.isValid());
    Wizard wizard;
    wizard.run(paths::ToSetup);
    QWidget *window = wizard.window(forms::Setup);
    for (int i = 0; i < SkinItemCount; ++i)
        wizard.control<QLineEdit>(forms::Setup, Boxes[i])->setText("typed " + QString::number(i));

    QList<QUrl> list;
    for (const QString &item : std::as_const(dropped))
        list << (item.contains(u':') ? QUrl(item) : QUrl::fromLocalFile(tree.path(item)));
    std::unique_ptr<QMimeData> data(urls(list));
    const ScratchTree::Snapshot before = tree.snapshot();
    const Dropped result = dropAt(window, centreOf(window, where.toLatin1().constData()), *data);
    QCOMPARE(ScratchTree::changes(before, tree.snapshot()), QStringList()); // only names were read

    QCOMPARE(result.taken, taken);
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString expected =
            after[i] == "=" ? "typed " + QString::number(i) : QDir::toNativeSeparators(tree.path(after[i]));
        QCOMPARE(wizard.control<QLineEdit>(forms::Setup, Boxes[i])->text(), expected);
    }
    QCOMPARE(wizard.messages.size(), message ? 1 : 0);
    if (message) {
        const shell::MessageRequest &shown = wizard.messages.first();
        QCOMPARE(shown.text, QString("Nothing that was dropped is a skin file. Looked for lvback.gif (or else "
                                     "the only .gif), newemail.wav, online.wav and type.wav, in any letter case."));
        QCOMPARE(shown.title, QString("Error"));
        QCOMPARE(shown.parent, window);
    }
    QCOMPARE(wizard.visible(), L{"skin4"}); // a drop never moves on
}

// A move would have the file manager delete the user's file once dropped.
void TestSetupSkin::neverTakenAsAMove()
{
    MessengerTree tree;
    Wizard wizard;
    wizard.run(paths::ToSetup);
    QWidget *window = wizard.window(forms::Setup);
    std::unique_ptr<QMimeData> data(urls({QUrl::fromLocalFile(tree.path("skin"))}));

    QCOMPARE(dropAt(window, centreOf(window, "Label1"), *data).action, Qt::CopyAction);
    QCOMPARE(dropAt(window, centreOf(window, "Text1"), *data, Qt::MoveAction | Qt::LinkAction).action,
             Qt::LinkAction);
    wizard.control<QLineEdit>(forms::Setup, "Text1")->clear();
    QVERIFY(!dropAt(window, centreOf(window, "Label1"), *data, Qt::MoveAction).taken);
    QCOMPARE(wizard.control<QLineEdit>(forms::Setup, "Text1")->text(), QString());
}

void TestSetupSkin::archiveDropped_data()
{
    QTest::addColumn<QString>("archive"); // in the tree
    QTest::addColumn<QString>("where");   // the control the drop lands on
    QTest::addColumn<int>("answer");      // the chooser's answer: an index, -1 a cancel; -2 no chooser expected
    QTest::addColumn<QStringList>("after"); // each box: an entry of the archive, or "=" as it was
    QTest::addColumn<QString>("message"); // in the message box; "" none

    const L blueSky{"Blue Sky/LVBack.GIF", "Blue Sky/newemail.wav", "Blue Sky/Online.WAV", "Blue Sky/type.wav"};
    QTest::newRow("an archive on a heading") << "Blue Sky.zip" << "Label1" << -2 << blueSky << "";
    QTest::newRow("an archive on a box is for the page") << "Blue Sky.zip" << "Text3" << -2 << blueSky << "";
    QTest::newRow("an archive on a button is for the page") << "Blue Sky.zip" << "Command4" << -2 << blueSky << "";
    QTest::newRow("two skins: the user picks one") << "Skins.7z" << "Label2" << 1
                                                  << L{"Red/lvback.gif", "=", "Red/online.wav", "="} << "";
    QTest::newRow("two skins: the user cancels") << "Skins.7z" << "Text1" << -1 << L{"=", "=", "=", "="} << "";
    QTest::newRow("a truncated archive") << "truncated.tar.gz" << "Label1" << -2 << L{"=", "=", "=", "="}
                                         << "is damaged: ";
    QTest::newRow("an archive with no skin") << "notes.zip" << "Label1" << -2 << L{"=", "=", "=", "="}
                                             << "Nothing that was dropped is a skin file";
}

// An archive is a skin as a folder is, wherever it lands; two skins in one
// are the user's to choose between. Nothing is written anywhere.
void TestSetupSkin::archiveDropped()
{
    QFETCH(QString, archive);
    QFETCH(QString, where);
    QFETCH(int, answer);
    QFETCH(QStringList, after);
    QFETCH(QString, message);

    ScratchTree tree;
    QList<ArchiveItem> blueSky;
    for (const QString name : {"LVBack.GIF", "newemail.wav", "Online.WAV", "type.wav"})
        blueSky << archiveFile("Blue Sky/" + name, name.toUtf8());
    QVERIFY(writeArchive(tree.path("Blue Sky.zip"), "zip", blueSky));
    QVERIFY(writeArchive(tree.path("truncated.tar.gz"), "tar.gz", blueSky));
    QVERIFY(writeFile(tree.path("truncated.tar.gz"), contentOf(tree.path("truncated.tar.gz")).left(60)));
    QVERIFY(writeArchive(tree.path("Skins.7z"), "7z",
                         {archiveFile("Red/lvback.gif", "r"), archiveFile("Red/online.wav", "r"),
                          archiveFile("Green/lvback.gif", "g"), archiveFile("Green/type.wav", "g")}));
    QVERIFY(writeArchive(tree.path("notes.zip"), "zip", {archiveFile("notes.txt", "n")}));

    Wizard wizard;
    QList<shell::ChoiceRequest> choices;
    shell::setChoiceHandler([&](const shell::ChoiceRequest &request) -> std::optional<int> {
        choices << request;
        return answer >= 0 ? std::optional<int>(answer) : std::nullopt;
    });
    const auto restore = qScopeGuard([] { shell::setChoiceHandler({}); });
    wizard.run(paths::ToSetup);
    QWidget *window = wizard.window(forms::Setup);
    for (int i = 0; i < SkinItemCount; ++i)
        wizard.control<QLineEdit>(forms::Setup, Boxes[i])->setText("typed " + QString::number(i));
    const ScratchTree::Snapshot before = tree.snapshot();

    std::unique_ptr<QMimeData> data(urls({QUrl::fromLocalFile(tree.path(archive))}));
    QVERIFY(dropAt(window, centreOf(window, qPrintable(where)), *data).taken);

    if (answer == -2) {
        QVERIFY(choices.isEmpty());
    } else {
        QCOMPARE(choices.size(), 1);
        QCOMPARE(choices.front().items, (L{"Green", "Red"}));
        QVERIFY2(choices.front().text.contains(archive), qPrintable(choices.front().text));
    }
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString expected = after[i] == "=" ? "typed " + QString::number(i)
                                                 : installer::entryText(tree.native(archive), after[i].split(u'/'));
        QCOMPARE(wizard.control<QLineEdit>(forms::Setup, Boxes[i])->text(), expected);
    }
    QCOMPARE(wizard.messages.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QVERIFY2(wizard.messages.front().text.contains(message), qPrintable(wizard.messages.front().text));
    QCOMPARE(ScratchTree::changes(before, tree.snapshot()), QStringList());
}

// The boxes an archive filled are read back at Next: the install writes
// each entry's bytes, and the tooltip shows the entry's picture.
void TestSetupSkin::archiveInstalledAtNext()
{
    MessengerTree tree;
    QList<ArchiveItem> blueSky;
    for (int i = 0; i < SkinItemCount; ++i)
        blueSky << archiveFile("Blue Sky/" + SkinFileNames[i].toUpper(), skinContent(i));
    QVERIFY(writeArchive(tree.path("Blue Sky.zip"), "zip", blueSky));

    Wizard wizard;
    wizard.run(paths::toSetupNext(QDir::toNativeSeparators(tree.messenger()), {}, true).mid(0, 5));
    QWidget *window = wizard.window(forms::Setup);
    std::unique_ptr<QMimeData> data(urls({QUrl::fromLocalFile(tree.path("Blue Sky.zip"))}));
    QVERIFY(dropAt(window, centreOf(window, "Label5"), *data).taken);
    wizard.run({"skin4:set:Check1=1", "skin4:Command2", "skin5:Command2"});
    QCOMPARE(wizard.messages.size(), 0);
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(contentOf(tree.messengerFile(i)), skinContent(i));
        QCOMPARE(contentOf(tree.backupFile(i)), messengerContent(i));
    }
}

void TestSetupSkin::pictureTip_data()
{
    QTest::addColumn<QString>("name");   // in the tree, typed into the Background box
    QTest::addColumn<QString>("expected");

    QTest::newRow("a GIF") << "sky.gif" << "<picture 120 x 200> 180 x 300 pixels";
    QTest::newRow("a small GIF under another name") << "small.png" << "<picture 1 x 1> 1 x 1 pixels";
    QTest::newRow("a PNG named .gif") << "png.gif" << "png.gif is not a picture: its content is a PNG";
    QTest::newRow("text named .gif") << "text.gif" << "text.gif is not a picture: its content is not a GIF";
    QTest::newRow("a missing file") << "gone.gif" << "gone.gif cannot be read: <not found>";
    QTest::newRow("a folder") << "folder.gif" << "folder.gif cannot be read: \"<folder>\" is a folder, not a file";
    QTest::newRow("an empty box") << "" << "";
    QTest::newRow("a GIF in an archive") << "skins.zip/Blue Sky/sky.gif" << "<picture 120 x 200> 180 x 300 pixels";
    QTest::newRow("a file an archive lacks")
        << "skins.zip/Blue Sky/gone.gif" << "gone.gif cannot be read: the archive has no such file";
}

// The tooltip's text as a real hover brings it up.
void TestSetupSkin::pictureTip()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    ScratchTree tree;
    QVERIFY(QFile::copy(QStringLiteral(TALTROVE_SAMPLE_GIF), tree.path("sky.gif")));
    QImage png(40, 30, QImage::Format_RGB32);
    png.fill(Qt::blue);
    QVERIFY(png.save(tree.path("png.gif"), "PNG"));
    tree.file("small.png", OnePixelGif).file("text.gif", "GIF? no, words").folders({"folder.gif"});
    QVERIFY(tree.isValid());
    QVERIFY(writeArchive(tree.path("skins.zip"), "zip", {archiveFile("Blue Sky/sky.gif", contentOf(tree.path("sky.gif")))}));

    Wizard wizard;
    wizard.run(paths::ToSetup);
    auto *box = wizard.control<QLineEdit>(forms::Setup, "Text1");
    box->setText(name.isEmpty() ? QString() : tree.native(name));

    QHelpEvent hover(QEvent::ToolTip, box->rect().center(), box->mapToGlobal(box->rect().center()));
    QCoreApplication::sendEvent(box, &hover);

    if (expected.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
        return;
    }
    QVERIFY(QToolTip::isVisible());
    QString text = QToolTip::text();
    // The picture is an inline PNG; what counts is its size.
    static const QRegularExpression picture(
        QStringLiteral("<p><img src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\" width=\"(\\d+)\" height=\"(\\d+)\"></p><p>"));
    if (const QRegularExpressionMatch match = picture.match(text); match.hasMatch()) {
        QImage shown;
        QVERIFY(shown.loadFromData(QByteArray::fromBase64(match.captured(1).toLatin1()), "PNG"));
        QCOMPARE(QString::number(shown.width()), match.captured(2));
        QCOMPARE(QString::number(shown.height()), match.captured(3));
        text = QStringLiteral("<picture %1 x %2> ").arg(shown.width()).arg(shown.height())
            + text.mid(match.capturedLength()).remove("</p>");
    }
    expected.replace("<folder>", tree.native("folder.gif"));
#ifdef Q_OS_WIN
    // The system's own words, whatever they are in this language.
    if (expected.endsWith("<not found>")) {
        QVERIFY2(text.startsWith(expected.chopped(11)) && text.size() > expected.size(), qPrintable(text));
        return;
    }
#else
    expected.replace("<not found>", qt_error_string(ENOENT).toLower());
#endif
    QCOMPARE(text, expected);
}

// Nothing is read before the tooltip shows, and the file is let go once it
// has: the same name shows what it holds at that moment.
void TestSetupSkin::tipReadsTheFileOnlyWhenShown()
{
    ScratchTree tree;
    Wizard wizard;
    wizard.run(paths::ToSetup);
    auto *box = wizard.control<QLineEdit>(forms::Setup, "Text1");
    const QString file = tree.path("later.gif");
    box->setText(tree.native("later.gif")); // not there yet

    const auto hover = [box] {
        QHelpEvent event(QEvent::ToolTip, box->rect().center(), box->mapToGlobal(box->rect().center()));
        QCoreApplication::sendEvent(box, &event);
        return QToolTip::text();
    };
    QVERIFY(hover().startsWith("later.gif cannot be read: "));

    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(file, "PNG"));
    QCOMPARE(hover(), QString("later.gif is not a picture: its content is a PNG"));
#ifdef Q_OS_LINUX
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        QVERIFY2(fd.symLinkTarget() != file, qPrintable(fd.filePath()));
#endif
    // Windows refuses to delete a file that is open without delete sharing.
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::copy(QStringLiteral(TALTROVE_SAMPLE_GIF), file));
    QVERIFY(hover().endsWith("180 x 300 pixels</p>"));
    QVERIFY(QFile::remove(file));
}

// Ctrl+F1 on the focused Background box shows the same tooltip.
void TestSetupSkin::tipByKeyboard()
{
    ScratchTree tree;
    QVERIFY(QFile::copy(QStringLiteral(TALTROVE_SAMPLE_GIF), tree.path("sky.gif")));
    Wizard wizard;
    wizard.run(paths::ToSetup);
    auto *box = wizard.control<QLineEdit>(forms::Setup, "Text1");
    box->setText(tree.native("sky.gif"));
    box->setFocus();
    QTest::keyClick(box->window()->windowHandle(), Qt::Key_F1, Qt::ControlModifier);
    QVERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().endsWith("180 x 300 pixels</p>"));
    QCOMPARE(box->text(), tree.native("sky.gif")); // the key typed nothing
}

QTEST_MAIN(TestSetupSkin)
#include "tst_setup_skin.moc"
