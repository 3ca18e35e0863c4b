// A whole skin in one move, and its picture and sounds before it is
// installed: files and folders dropped on the Setup page, the Background
// box's tooltip, and the sound boxes' tooltips and sounds on request (to a
// recorder in place of the sound output).
// The drops go through the window, as the platform sends them, so the
// control under the point is the one that gets them.
#include "archives.h"
#include "files.h"
#include "forms.h"
#include "scratch_tree.h"
#include "setup.h"
#include "skin_source.h"
#include "startup.h"
#include "wav_files.h"
#include "wizard_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QScopeGuard>
#include <QWindow>

#include <cerrno>
#include <memory>
#include <vector>

using namespace taltrove;
using namespace taltrove::testing;
using installer::SkinItemCount;
using L = QStringList;

namespace {

const char *const Boxes[] = {"Text1", "Text2", "Text3", "Text4"};
const char *const Buttons[] = {"Command4", "Command5", "Command6", "Command7"};

// A 1 x 1 GIF: Qt reads GIFs but does not write them.
const QByteArray OnePixelGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");

// A one-picture GIF of `width` x `height` pixels in a grey palette, each
// pixel from `shade`, LZW-coded as any GIF writer would: a plain picture of
// many pixels makes a small file, noise a large one.
template <typename Shade>
QByteArray gifOf(int width, int height, Shade shade)
{
    QByteArray gif("GIF89a");
    const auto le16 = [&gif](int value) { gif += char(value & 0xff); gif += char(value >> 8); };
    le16(width);
    le16(height);
    gif += char(0xf7); // a global palette of 256 colours
    gif += char(0);
    gif += char(0);
    for (int i = 0; i < 256; ++i)
        gif += QByteArray(3, char(i));
    gif += char(0x2c); // the picture, over the whole screen
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    gif += char(0);
    gif += char(8); // codes start at 9 bits

    QByteArray data;
    quint32 bits = 0;
    int held = 0;
    int codeSize = 9;
    const auto put = [&](int code) {
        bits |= quint32(code) << held;
        for (held += codeSize; held >= 8; held -= 8, bits >>= 8)
            data += char(bits & 0xff);
    };
    // The code for a known string and the next byte: -1 where none yet.
    std::vector<qint16> table(4096 * 256, -1);
    std::vector<int> used;
    int next = 258;
    put(256); // clear
    int prefix = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int k = shade(x, y);
            if (prefix < 0) {
                prefix = k;
                continue;
            }
            const int at = prefix * 256 + k;
            if (table[at] >= 0) {
                prefix = table[at];
                continue;
            }
            put(prefix);
            if (next < 4096) {
                table[at] = qint16(next++);
                used.push_back(at);
                // The reader adds each code one step later, and widens then.
                if (next - 1 == (1 << codeSize) && codeSize < 12)
                    ++codeSize;
            } else {
                put(256);
                for (int u : used)
                    table[u] = -1;
                used.clear();
                next = 258;
                codeSize = 9;
            }
            prefix = k;
        }
    }
    put(prefix);
    put(257); // end
    if (held > 0)
        data += char(bits & 0xff);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif += char(block.size());
        gif += block;
    }
    gif += char(0);
    gif += char(0x3b);
    return gif;
}

// The tip as it reads on the screen: Qt shows it as rich text when it
// looks like rich text.
QString shownText(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

struct Dropped {
    bool taken = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags `data` onto the window at `at`, moves it there once and drops it,
// and returns as the drop event does, before the page takes what came.
Dropped sendDrop(QWidget *window, const QPoint &at, const QMimeData &data,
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

// The same, and then lets the page take what was dropped.
Dropped dropAt(QWidget *window, const QPoint &at, const QMimeData &data,
               Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
{
    const Dropped dropped = sendDrop(window, at, data, actions);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return dropped;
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

// The sound boxes, Text2 to Text4, by item.
const char *const SoundBoxes[] = {nullptr, "Text2", "Text3", "Text4"};

// What the tooltip adds to a sound that plays.
const QString HowToPlay = "Press Ctrl+P here, or right-click and choose Play, to hear it; Ctrl+P again stops it.";

// The largest sound file read: 64 MiB.
constexpr qint64 SoundLimit = qint64(64) << 20;

// The sound files the tests name, in a scratch tree.
struct SoundFiles : ScratchTree {
    SoundFiles()
    {
        using namespace wav;
        file("tone.wav", wav::file(22050, 1, 16, wav::tone(440, 0.5, 22050)));
        file("quiet.wav", wav::file(8000, 2, 8, silence(2, 8000, 2, 8)));
        file("low.wav", wav::file(11025, 1, 8, silence(1, 11025, 1, 8)));
        file("notes.wav", "a sound, honestly");
        file("picture.wav", OnePixelGif);
        file("ulaw.wav", riff(chunk("fmt ", format(7, 1, 8000, 8)) + chunk("data", QByteArray(800, 'u'))));
        file("cut.wav", wav::file(8000, 1, 16, silence(1, 8000, 1, 16)).chopped(6000));
        file("mp3.wav", riff(chunk("fmt ", format(0x55, 1, 44100, 0, 1)) + chunk("data", QByteArray(800, 'm'))));
        folders({"folder.wav"});
        check(writeArchive(path("sounds.zip"), "zip",
                           {archiveFile("Blue Sky/tone.wav", wav::file(22050, 1, 16, wav::tone(440, 0.5, 22050)))}));
#ifdef Q_OS_UNIX
        file("m<b>bold.wav", "a sound, honestly");
        folders({"dir<u>u.wav"});
#endif
        // As big as a sound may be, and one byte more: silence after the
        // header, in files with holes.
        for (const auto &[name, size] : {std::pair{"big.wav", SoundLimit + 1},
                                         std::pair{"largest.wav", SoundLimit}}) {
            QFile big(path(name));
            check(big.open(QIODevice::WriteOnly)
                  && big.write(riff(chunk("fmt ", format(1, 1, 44100, 16)))
                               + "data" + le32(quint32(SoundLimit - 44)))
                      == 44
                  && big.resize(size));
        }
    }
};

// What the sound output was asked, in a few words each.
QStringList heard(const Wizard &wizard)
{
    QStringList out;
    for (const std::optional<shell::Sound> &sound : wizard.sounds) {
        out << (sound ? QStringLiteral("%1 Hz %2 ch %3-bit %4 bytes")
                            .arg(sound->sampleRate)
                            .arg(sound->channels)
                            .arg(sound->bitsPerSample)
                            .arg(sound->samples.size())
                      : QStringLiteral("stop"));
    }
    return out;
}

void pressPlayKey(QLineEdit *box)
{
    box->setFocus();
    QTest::keyClick(box->window()->windowHandle(), Qt::Key_P, Qt::ControlModifier);
}

// Opens the box's context menu as a right click does, and chooses the
// entry that reads `entry` (its access key and shortcut aside). Returns
// the sound entry's text and whether it could be chosen, "-" for none.
QString chooseFromMenu(QLineEdit *box, const QString &entry)
{
    QString found = QStringLiteral("-");
    QTimer::singleShot(0, box, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction *chosen = nullptr;
        const QList<QAction *> actions = menu->actions();
        QAction *last = actions.isEmpty() ? nullptr : actions.last();
        if (last)
            found = last->text() + (last->isEnabled() ? "" : " (off)");
        for (QAction *action : actions) {
            if (action->text().remove(u'&').section(u'\t', 0, 0) == entry)
                chosen = action;
        }
        if (chosen && chosen->isEnabled()) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, box->rect().center(), box->mapToGlobal(box->rect().center()));
    QCoreApplication::sendEvent(box, &event);
    return found;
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
    void dropSaysWhy_data();
    void dropSaysWhy();
    void neverTakenAsAMove();

    void archiveDropped_data();
    void archiveDropped();
    void archiveInstalledAtNext();
    void macZipInstallsTheSkin();

    void pictureTip_data();
    void pictureTip();
    void tipReadsTheFileOnlyWhenShown();
    void tipByKeyboard();

    void soundTip_data();
    void soundTip();
    void playOnRequest_data();
    void playOnRequest();
    void anotherSoundStopsTheFirst();
    void leavingThePageStops_data();
    void leavingThePageStops();
    void soundThatCannotPlay_data();
    void soundThatCannotPlay();
    void soundReadOnlyWhenAsked();
    void soundTipByKeyboard();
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
        QString names;
        for (const QString &item : std::as_const(dropped))
            names += (names.isEmpty() ? "\"" : " and \"") + tree.native(item) + "\"";
        QCOMPARE(shown.text, QString("Nothing that was dropped (" + names + ") is a skin file. Looked for lvback.gif "
                                     "(or else the only .gif), newemail.wav, online.wav and type.wav, in any letter "
                                     "case."));
        QCOMPARE(shown.title, QString("Error"));
        QCOMPARE(shown.icon, shell::MessageIcon::Warning); // an error looks like one
        QCOMPARE(shown.parent, window);
    }
    QCOMPARE(wizard.visible(), L{"skin4"}); // a drop never moves on
}

void TestSetupSkin::dropSaysWhy_data()
{
    // Dropped on the page: paths below the tree.
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("after"); // each box, "=" as it was; paths below the tree
    QTest::addColumn<QString>("message");  // "<dropped>" for the names of what was dropped

    const QString nothing = "Nothing that was dropped (<dropped>) is a skin file: ";
    const QString lookedFor = ". Looked for lvback.gif (or else the only .gif), newemail.wav, online.wav and "
                              "type.wav, in any letter case.";
    const QString notAll = "Not all that was dropped was taken: ";
    const QString twoPictures = "two pictures (a.gif, b.gif) and no lvback.gif, so none was taken";
    QTest::newRow("two pictures and nothing else") << L{"pictures"} << L{"=", "=", "=", "="}
                                                   << nothing + twoPictures + lookedFor;
    QTest::newRow("two pictures beside a sound")
        << L{"mixed"} << L{"=", "=", "mixed/online.wav", "="} << notAll + twoPictures + ".";
    QTest::newRow("the same name from two folders")
        << L{"pictures/a.gif", "mixed/a.gif"} << L{"=", "=", "=", "="}
        << nothing + "two pictures (<pictures/a.gif>, <mixed/a.gif>) and no lvback.gif, so none was taken"
            + lookedFor;
#ifdef Q_OS_UNIX
    // Windows names ignore letter case, and links need rights there.
    QTest::newRow("the exact spelling") << L{"cases"} << L{"cases/lvback.gif", "=", "=", "="}
                                        << notAll + "lvback.gif taken; LVBACK.GIF left.";
    QTest::newRow("a link leading out of the folder")
        << L{"linked"} << L{"=", "=", "=", "="}
        << nothing + "lvback.gif leads outside the skin folder, so it was not taken" + lookedFor;
#endif
}

// What the matching did not take, and why, is said: the boxes show only
// what it took.
void TestSetupSkin::dropSaysWhy()
{
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, after);
    QFETCH(QString, message);

    MessengerTree tree;
    tree.folders({"pictures", "mixed", "cases", "linked"})
        .file("pictures/a.gif", "GIF89a")
        .file("pictures/b.gif", "GIF89a")
        .file("mixed/a.gif", "GIF89a")
        .file("mixed/b.gif", "GIF89a")
        .file("mixed/online.wav", "RIFF");
#ifdef Q_OS_UNIX
    tree.file("cases/lvback.gif", "GIF89a").file("cases/LVBACK.GIF", "GIF89a");
    QVERIFY(QFile::link("../pictures/a.gif", tree.path("linked/lvback.gif")));
#endif
    QVERIFY(tree.isValid());
    Wizard wizard;
    wizard.run(paths::ToSetup);
    QWidget *window = wizard.window(forms::Setup);
    for (int i = 0; i < SkinItemCount; ++i)
        wizard.control<QLineEdit>(forms::Setup, Boxes[i])->setText("typed " + QString::number(i));

    QList<QUrl> list;
    QString names;
    for (const QString &item : std::as_const(dropped)) {
        list << QUrl::fromLocalFile(tree.path(item));
        names += (names.isEmpty() ? "\"" : " and \"") + tree.native(item) + "\"";
        message.replace("<" + item + ">", tree.native(item));
    }
    message.replace("<dropped>", names);
    std::unique_ptr<QMimeData> data(urls(list));
    QVERIFY(dropAt(window, centreOf(window, "Label5"), *data).taken);

    for (int i = 0; i < SkinItemCount; ++i) {
        const QString expected =
            after[i] == "=" ? "typed " + QString::number(i) : QDir::toNativeSeparators(tree.path(after[i]));
        QCOMPARE(wizard.control<QLineEdit>(forms::Setup, Boxes[i])->text(), expected);
    }
    QCOMPARE(wizard.messages.size(), 1);
    QCOMPARE(wizard.messages.first().text, message);
    QCOMPARE(wizard.messages.first().parent, window);
    QCOMPARE(wizard.visible(), L{"skin4"});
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
                                             << "notes.zip\") is a skin file";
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
    QVERIFY(sendDrop(window, centreOf(window, qPrintable(where)), *data).taken);
    // The program the archive came from waits for the drop to return: it
    // returns before anything is asked, said or filled.
    QVERIFY(choices.isEmpty());
    QVERIFY(wizard.messages.isEmpty());
    for (int i = 0; i < SkinItemCount; ++i)
        QCOMPARE(wizard.control<QLineEdit>(forms::Setup, Boxes[i])->text(), "typed " + QString::number(i));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);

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

// A zip made on a Mac (tools/make-skin-archives.sh): its __MACOSX tree of
// AppleDouble files is no skin, so nothing is asked, and Next, Next
// installs the real one.
void TestSetupSkin::macZipInstallsTheSkin()
{
    MessengerTree tree;
    QVERIFY(QFile::copy(QStringLiteral(TALTROVE_SKIN_ARCHIVES "/mac-folder.zip"), tree.path("mac-folder.zip")));

    Wizard wizard;
    QList<shell::ChoiceRequest> choices;
    shell::setChoiceHandler([&](const shell::ChoiceRequest &request) -> std::optional<int> {
        choices << request;
        return 0;
    });
    const auto restore = qScopeGuard([] { shell::setChoiceHandler({}); });
    wizard.run(paths::toSetupNext(QDir::toNativeSeparators(tree.messenger()), {}, true).mid(0, 5));
    QWidget *window = wizard.window(forms::Setup);
    std::unique_ptr<QMimeData> data(urls({QUrl::fromLocalFile(tree.path("mac-folder.zip"))}));
    QVERIFY(dropAt(window, centreOf(window, "Label5"), *data).taken);
    QCOMPARE(choices.size(), 0);
    wizard.run({"skin4:set:Check1=1", "skin4:Command2", "skin5:Command2"});
    QCOMPARE(wizard.messages.size(), 0);
    for (int i = 0; i < SkinItemCount; ++i) {
        const QByteArray installed = contentOf(tree.messengerFile(i));
        QVERIFY2(installed.endsWith(("sunset/" + SkinFileNames[i]).toUtf8()), installed.right(40).constData());
        QCOMPARE(contentOf(tree.backupFile(i)), messengerContent(i));
    }
}

void TestSetupSkin::pictureTip_data()
{
    QTest::addColumn<QString>("name");   // in the tree, typed into the Background box
    // What is there: "sample" the sample skin's GIF, "gif" a 1 x 1 GIF, "png",
    // "text", "folder", "none"; or a made GIF, "plain WxH" of one colour,
    // "after WxH N" with N MB of comment after its picture, "before WxH N"
    // with them before it.
    QTest::addColumn<QString>("holds");
    QTest::addColumn<QString>("expected"); // the tip as it reads on the screen

    QTest::newRow("a GIF") << "sky.gif" << "sample" << "<picture 120 x 200> 180 x 300 pixels";
    QTest::newRow("a small GIF under another name") << "small.png" << "gif" << "<picture 1 x 1> 1 x 1 pixels";
    QTest::newRow("a PNG named .gif") << "png.gif" << "png" << "png.gif is not a picture: its content is a PNG";
    QTest::newRow("text named .gif") << "text.gif" << "text"
                                     << "text.gif is not a picture: its content is not a GIF";
    QTest::newRow("a missing file") << "gone.gif" << "none" << "gone.gif cannot be read: <not found>";
    QTest::newRow("a folder") << "folder.gif" << "folder"
                              << "folder.gif cannot be read: \"<folder>\" is a folder, not a file";
    QTest::newRow("an empty box") << "" << "none" << "";

    // Large pictures are pictures: shown, or their size given.
    QTest::newRow("a GIF over Qt's own limit")
        << "wide.gif" << "plain 6000x6000" << "<picture 200 x 200> 6000 x 6000 pixels";
    QTest::newRow("a GIF of 20 MB") << "long.gif" << "after 300x200 20" << "<picture 200 x 133> 300 x 200 pixels";
    QTest::newRow("a GIF too large to show")
        << "huge.gif" << "plain 12000x9000" << "huge.gif is a picture of 12000 x 9000 pixels, too large to show here";
    QTest::newRow("a GIF whose picture lies past 64 MB")
        << "late.gif" << "before 300x200 65"
        << "late.gif is a picture of 300 x 200 pixels, but its file is too large to show here";

    // Names are shown as they are, never as markup.
    QTest::newRow("a name that reads as entities")
        << "R&amp;B  &lt;live&gt;.gif" << "none" << "R&amp;B  &lt;live&gt;.gif cannot be read: <not found>";
#ifdef Q_OS_UNIX
    // Windows allows none of these characters in a name.
    QTest::newRow("a name with a tag") << "m<b>bold.gif" << "text"
                                       << "m<b>bold.gif is not a picture: its content is not a GIF";
    QTest::newRow("a folder with a tag") << "dir<u>u" << "folder"
                                         << "dir<u>u cannot be read: \"<folder>\" is a folder, not a file";
    QTest::newRow("a name with a line break")
        << "two\nlines.gif" << "text" << "two\\nlines.gif is not a picture: its content is not a GIF";
#endif
    // An entry of an archive, named by the archive's path and its own.
    QTest::newRow("a GIF in an archive") << "skins.zip/Blue Sky/sky.gif" << "zip"
                                         << "<picture 120 x 200> 180 x 300 pixels";
    QTest::newRow("a file an archive lacks") << "skins.zip/Blue Sky/gone.gif" << "zip"
                                             << "gone.gif cannot be read: the archive has no such file";
}

// The tooltip's text as a real hover brings it up.
void TestSetupSkin::pictureTip()
{
    QFETCH(QString, name);
    QFETCH(QString, holds);
    QFETCH(QString, expected);

    ScratchTree tree;
    const QString kind = holds.section(u' ', 0, 0);
    const int width = holds.section(u' ', 1, 1).section(u'x', 0, 0).toInt();
    const int height = holds.section(u' ', 1, 1).section(u'x', 1).toInt();
    if (kind == "sample") {
        QVERIFY(QFile::copy(QStringLiteral(TALTROVE_SAMPLE_GIF), tree.path(name)));
    } else if (kind == "zip") {
        QVERIFY(writeArchive(tree.path("skins.zip"), "zip",
                             {archiveFile("Blue Sky/sky.gif", contentOf(QStringLiteral(TALTROVE_SAMPLE_GIF)))}));
    } else if (kind == "png") {
        QImage png(40, 30, QImage::Format_RGB32);
        png.fill(Qt::blue);
        QVERIFY(png.save(tree.path(name), "PNG"));
    } else if (kind == "gif") {
        tree.file(name, OnePixelGif);
    } else if (kind == "text") {
        tree.file(name, "GIF? no, words");
    } else if (kind == "folder") {
        tree.folders({name});
    } else if (kind == "plain") {
        tree.file(name, gifOf(width, height, [](int, int) { return 7; }));
    } else if (kind == "after" || kind == "before") {
        // A comment of some MB after the picture, as an animation's later
        // pictures would be, or before it.
        const QByteArray gif = gifOf(width, height, [](int x, int y) { return (x ^ y) & 0xff; });
        const qsizetype header = 6 + 7 + 768; // with the palette
        const int megabytes = holds.section(u' ', 2).toInt();
        QFile file(tree.path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const qsizetype at = kind == "after" ? gif.size() - 1 : header;
        file.write(gif.left(at));
        file.write("\x21\xfe");
        const QByteArray blocks = (char(255) + QByteArray(255, 'c')).repeated(4096);
        for (int i = 0; i < megabytes; ++i)
            QCOMPARE(file.write(blocks), blocks.size());
        file.write(QByteArray(1, 0));
        file.write(gif.mid(at));
        QVERIFY(file.size() > qint64(megabytes) << 20);
    }
    QVERIFY(tree.isValid());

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
    } else {
        text = shownText(text);
    }
    expected.replace("<folder>", tree.native(name));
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
        return shownText(QToolTip::text());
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
    QVERIFY(hover().endsWith("\n180 x 300 pixels"));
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

void TestSetupSkin::soundTip_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("name");     // in the tree
    QTest::addColumn<QString>("expected"); // "" for no tooltip

    QTest::newRow("16-bit mono") << 1 << "tone.wav" << "tone.wav: 0.50 seconds, 22050 Hz, mono, 16-bit PCM.\n" + HowToPlay;
    QTest::newRow("8-bit stereo") << 2 << "quiet.wav" << "quiet.wav: 2.00 seconds, 8000 Hz, stereo, 8-bit PCM.\n" + HowToPlay;
    QTest::newRow("as big as may be")
        << 3 << "largest.wav" << "largest.wav: 760.87 seconds, 44100 Hz, mono, 16-bit PCM.\n" + HowToPlay;
    QTest::newRow("one byte bigger") << 1 << "big.wav" << "big.wav cannot be read: it is larger than 64 MB";
    QTest::newRow("text") << 2 << "notes.wav" << "notes.wav is not a WAV: its content is of another kind";
    QTest::newRow("a picture") << 3 << "picture.wav" << "picture.wav is not a WAV: its content is of another kind";
    QTest::newRow("\u00b5-law") << 1 << "ulaw.wav" << QString("ulaw.wav: 0.10 seconds, 8000 Hz, mono, \u00b5-law.\n") + HowToPlay;
    QTest::newRow("cut short") << 2 << "cut.wav"
                               << "cut.wav: 0.63 seconds, 8000 Hz, mono, 16-bit PCM; it is cut short: it holds 10000 "
                                  "of the 16000 bytes of sound its header gives.\n" + HowToPlay;
    QTest::newRow("MP3 in a WAV") << 3 << "mp3.wav" << "mp3.wav cannot be played: its sound is MP3, which is not decoded here";
    QTest::newRow("a folder") << 3 << "folder.wav" << "folder.wav cannot be read: \"<folder>\" is a folder, not a file";
    QTest::newRow("a missing file") << 1 << "gone.wav" << "gone.wav cannot be read: <not found>";
    QTest::newRow("an empty box") << 2 << "" << "";
    QTest::newRow("an entry of an archive")
        << 2 << "sounds.zip/Blue Sky/tone.wav" << "tone.wav in sounds.zip: 0.50 seconds, 22050 Hz, mono, 16-bit PCM.\n" + HowToPlay;
#ifdef Q_OS_UNIX
    // Names are shown as they are, never as markup (Windows allows no such names).
    QTest::newRow("a name with a tag") << 1 << "m<b>bold.wav" << "m<b>bold.wav is not a WAV: its content is of another kind";
    QTest::newRow("a folder with a tag") << 3 << "dir<u>u.wav"
                                                   << "dir<u>u.wav cannot be read: \"<folder>\" is a folder, not a file";
#endif
}

// The tooltip's text as a real hover brings it up; hovering plays nothing.
void TestSetupSkin::soundTip()
{
    QFETCH(int, item);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    SoundFiles tree;
    QVERIFY(tree.isValid());
    Wizard wizard;
    wizard.run(paths::ToSetup);
    auto *box = wizard.control<QLineEdit>(forms::Setup, SoundBoxes[item]);
    box->setText(name.isEmpty() ? QString() : tree.native(name));

    QHelpEvent hover(QEvent::ToolTip, box->rect().center(), box->mapToGlobal(box->rect().center()));
    QCoreApplication::sendEvent(box, &hover);
    QCOMPARE(wizard.sounds.size(), 0);
    if (expected.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
        return;
    }
    QVERIFY(QToolTip::isVisible());
    expected.replace("<folder>", tree.native(name));
    const QString shown = shownText(QToolTip::text());
#ifdef Q_OS_WIN
    if (expected.endsWith("<not found>")) {
        QVERIFY2(shown.startsWith(expected.chopped(11)), qPrintable(shown));
        return;
    }
#else
    expected.replace("<not found>", qt_error_string(ENOENT).toLower());
#endif
    QCOMPARE(shown, expected);
}

void TestSetupSkin::playOnRequest_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("byMenu"); // else by the key
    for (int item = 1; item < SkinItemCount; ++item) {
        QTest::addRow("%s by Ctrl+P", SoundBoxes[item]) << item << false;
        QTest::addRow("%s by its context menu", SoundBoxes[item]) << item << true;
    }
}

// Asked once, the box's sound plays, whole and as it is; asked again while
// it plays, it stops; asked once more, it plays again.
void TestSetupSkin::playOnRequest()
{
    QFETCH(int, item);
    QFETCH(bool, byMenu);

    SoundFiles tree;
    QVERIFY(tree.isValid());
    Wizard wizard;
    wizard.run(paths::ToSetup);
    auto *box = wizard.control<QLineEdit>(forms::Setup, SoundBoxes[item]);
    if (byMenu)
        QCOMPARE(chooseFromMenu(box, "Play"), QString("P&lay\tCtrl+P (off)")); // nothing named yet
    box->setText(tree.native("quiet.wav"));

    const auto ask = [&](const QString &entry) {
        if (byMenu)
            return chooseFromMenu(box, entry);
        pressPlayKey(box);
        return QString();
    };
    const QString sound = "8000 Hz 2 ch 16-bit 64000 bytes";
    QCOMPARE(ask("Play"), byMenu ? "P&lay\tCtrl+P" : "");
    QCOMPARE(heard(wizard), L{sound});
    QCOMPARE(wizard.sounds.first()->samples, QByteArray(2 * 8000 * 2 * 2, 0)); // decoded, made 16-bit
    QCOMPARE(ask("Stop"), byMenu ? "&Stop\tCtrl+P" : "");
    QCOMPARE(heard(wizard), (L{sound, "stop"}));
    ask("Play");
    QCOMPARE(heard(wizard), (L{sound, "stop", sound}));

    QCOMPARE(box->text(), tree.native("quiet.wav")); // the key typed nothing
    QVERIFY(wizard.messages.isEmpty());
    QCOMPARE(wizard.visible(), L{"skin4"});
}

// Starting one box's sound stops another's; that box's key then starts its
// own sound again rather than stopping.
void TestSetupSkin::anotherSoundStopsTheFirst()
{
    SoundFiles tree;
    QVERIFY(tree.isValid());
    Wizard wizard;
    wizard.run(paths::ToSetup);
    auto *first = wizard.control<QLineEdit>(forms::Setup, "Text2");
    auto *second = wizard.control<QLineEdit>(forms::Setup, "Text4");
    first->setText(tree.native("quiet.wav"));
    second->setText(tree.native("low.wav"));

    pressPlayKey(first);
    chooseFromMenu(second, "Play");
    pressPlayKey(first);
    const QString quiet = "8000 Hz 2 ch 16-bit 64000 bytes";
    const QString low = "11025 Hz 1 ch 16-bit 22050 bytes";
    QCOMPARE(heard(wizard), (L{quiet, "stop", low, "stop", quiet}));
}

void TestSetupSkin::leavingThePageStops_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("play"); // a sound was started first
    QTest::newRow("Back") << "skin4:Command1" << true;
    QTest::newRow("Next") << "skin4:Command2" << true;
    QTest::newRow("Exit") << "skin4:Command3" << true;
    QTest::newRow("the close box") << "skin4:close" << true;
    // Nothing was started: the sound output is not even reached.
    QTest::newRow("Back, nothing played") << "skin4:Command1" << false;
    QTest::newRow("the close box, nothing played") << "skin4:close" << false;
}

void TestSetupSkin::leavingThePageStops()
{
    QFETCH(QString, step);
    QFETCH(bool, play);

    SoundFiles tree;
    QVERIFY(tree.isValid());
    Wizard wizard;
    wizard.run(paths::ToSetup);
    auto *box = wizard.control<QLineEdit>(forms::Setup, "Text3");
    box->setText(tree.native("quiet.wav"));
    if (play)
        pressPlayKey(box);
    wizard.run({step});
    QVERIFY(!wizard.visible().contains("skin4"));
    QCOMPARE(heard(wizard), (play ? L{"8000 Hz 2 ch 16-bit 64000 bytes", "stop"} : L{}));
}

void TestSetupSkin::soundThatCannotPlay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("answer"); // of the sound output
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("tries");      // plays the sound output was asked for

    QTest::newRow("not a WAV") << "notes.wav" << "" << "notes.wav is not a WAV: its content is of another kind" << 0;
    QTest::newRow("MP3 in a WAV") << "mp3.wav" << "" << "mp3.wav cannot be played: its sound is MP3, which is not decoded here" << 0;
    QTest::newRow("too big") << "big.wav" << "" << "big.wav cannot be read: it is larger than 64 MB" << 0;
    QTest::newRow("a folder") << "folder.wav" << "" << "folder.wav cannot be read: \"<folder>\" is a folder, not a file" << 0;
    QTest::newRow("no sound output") << "tone.wav" << "there is no sound output on this machine"
                                     << "tone.wav cannot be played: there is no sound output on this machine" << 1;
}

// A sound that cannot play says why in a message box, plays nothing, and
// asked again says so again: it never counts as playing.
void TestSetupSkin::soundThatCannotPlay()
{
    QFETCH(QString, name);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QFETCH(int, tries);

    SoundFiles tree;
    QVERIFY(tree.isValid());
    Wizard wizard;
    wizard.soundAnswer = answer;
    wizard.run(paths::ToSetup);
    auto *box = wizard.control<QLineEdit>(forms::Setup, "Text2");
    box->setText(tree.native(name));
    message.replace("<folder>", tree.native("folder.wav"));

    pressPlayKey(box);
    chooseFromMenu(box, "Play");
    QCOMPARE(wizard.messages.size(), 2);
    for (const shell::MessageRequest &shown : std::as_const(wizard.messages)) {
        QCOMPARE(shown.text, message);
        QCOMPARE(shown.title, QString("Error"));
        QCOMPARE(shown.icon, shell::MessageIcon::Warning);
        QCOMPARE(shown.parent, wizard.window(forms::Setup));
    }
    QCOMPARE(int(std::count_if(wizard.sounds.begin(), wizard.sounds.end(), [](const auto &s) { return s.has_value(); })),
             2 * tries);
}

// The file is read when its sound is asked for, not before, and let go at
// once: what plays is what the file holds at that moment.
void TestSetupSkin::soundReadOnlyWhenAsked()
{
    ScratchTree tree;
    Wizard wizard;
    wizard.run(paths::ToSetup);
    auto *box = wizard.control<QLineEdit>(forms::Setup, "Text4");
    const QString file = tree.path("later.wav");
    box->setText(tree.native("later.wav")); // not there yet

    QVERIFY(QFile::copy(QStringLiteral(TALTROVE_SAMPLE_GIF), file));
    pressPlayKey(box);
    QCOMPARE(wizard.messages.size(), 1);
    QCOMPARE(wizard.messages.first().text, QString("later.wav is not a WAV: its content is of another kind"));

    QVERIFY(QFile::remove(file));
    tree.file("later.wav", wav::file(8000, 1, 16, wav::silence(0.25, 8000, 1, 16)));
    pressPlayKey(box);
    QCOMPARE(heard(wizard), L{"8000 Hz 1 ch 16-bit 4000 bytes"});
#ifdef Q_OS_LINUX
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        QVERIFY2(fd.symLinkTarget() != file, qPrintable(fd.filePath()));
#endif
    // Windows refuses to delete a file that is open without delete sharing.
    QVERIFY(QFile::remove(file));
}

// Ctrl+F1 on a focused sound box shows its tooltip, and plays nothing.
void TestSetupSkin::soundTipByKeyboard()
{
    SoundFiles tree;
    QVERIFY(tree.isValid());
    Wizard wizard;
    wizard.run(paths::ToSetup);
    for (int item = 1; item < SkinItemCount; ++item) {
        auto *box = wizard.control<QLineEdit>(forms::Setup, SoundBoxes[item]);
        box->setText(tree.native("tone.wav"));
        box->setFocus();
        QTest::keyClick(box->window()->windowHandle(), Qt::Key_F1, Qt::ControlModifier);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(shownText(QToolTip::text()), "tone.wav: 0.50 seconds, 22050 Hz, mono, 16-bit PCM.\n" + HowToPlay);
        QToolTip::hideText();
        QCOMPARE(box->text(), tree.native("tone.wav")); // the key typed nothing
    }
    QCOMPARE(wizard.sounds.size(), 0);
}

QTEST_MAIN(TestSetupSkin)
#include "tst_setup_skin.moc"
