#include "setup.h"

#include "controls.h"
#include "directory.h"
#include "forms.h"
#include "page_registry.h"
#include "skin_finder.h"
#include "skin_installer.h"
#include "skin_match.h"
#include "skin_source.h"
#include "step_report.h"
#include "step_messages.h"
#include "step_report.h"
#include "wav_sound.h"
#include "write_access.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace taltrove::pages {

using namespace shell;

namespace {
// Where each item's row sits, in twips: heading, field and "..." button.
struct Row {
    const char *label;
    int labelLeft;
    int labelWidth;
    const char *text;
    const char *button;
    int top;           // of the heading; the field and button sit 240 below
    int textTabIndex;
    int buttonTabIndex;
    int labelTabIndex;
};

constexpr std::array<Row, installer::SkinItemCount> Rows{{
    {"Label1", 3240, 2655, "Text1", "Command4", 120, 5, 4, 12},
    {"Label2", 3360, 2535, "Text2", "Command5", 840, 6, 7, 13},
    {"Label3", 3360, 1815, "Text3", "Command6", 1560, 8, 9, 14},
    {"Label4", 3240, 2295, "Text4", "Command7", 2280, 10, 11, 15},
}};

constexpr int TipSide = 200; // pixels the tooltip's picture fits in

// The most a tooltip decodes a picture into: 256 MB of 32-bit pixels, a
// picture of 8192 x 8192, some 30 screens. A GIF is always decoded whole
// before it is scaled down (the format has no smaller reading), so beyond
// this the tip gives the picture's size and shows nothing.
constexpr qint64 MaxDecodedBytes = qint64(256) << 20;
// The most of a file a tooltip reads and holds at once. Only a GIF's first
// picture is shown, and it comes first in the file; a picture within the
// size above takes at most 1.5 bytes a pixel (12-bit codes) and far less
// unless it is noise. A larger file, such as a long animation, still shows
// when its first picture lies within this much; else the tip gives the
// picture's size.
constexpr qint64 MaxPictureBytes = qint64(64) << 20;

// Qt refuses to decode a picture over its allocation limit (128 MB unless
// set), a limit of the whole program rather than of one reader: raised for
// one read to what that read needs, and put back after it.
class AllocationLimitRaised
{
public:
    explicit AllocationLimitRaised(qint64 bytes)
        : m_before(QImageReader::allocationLimit())
    {
        const qint64 needed = (bytes >> 20) + 1;
        if (m_before != 0 && m_before < needed)
            QImageReader::setAllocationLimit(int(needed));
    }
    ~AllocationLimitRaised() { QImageReader::setAllocationLimit(m_before); }
    AllocationLimitRaised(const AllocationLimitRaised &) = delete;
    AllocationLimitRaised &operator=(const AllocationLimitRaised &) = delete;

private:
    int m_before;
};

// A sentence as a tooltip shows it, whatever it holds: a name in it is
// never taken for markup, and a line break in a name shows as \n.
QString plainTip(const QString &text)
{
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
        .arg(installer::escapedForLine(text).toHtmlEscaped());
}

// The local files and folders a drag carries, as the file dialog writes a
// path. A web address or other data is not for this page, nor is a name
// whose bytes were not valid text: decoded, it would name another file.
QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (!path.isEmpty() && !path.contains(QChar::ReplacementCharacter))
            paths << QDir::toNativeSeparators(path);
    }
    return paths;
}

// The busy cursor while an archive is read: a big solid one takes seconds.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Takes a drop as a copy, or else as a link: the page only notes a path.
// Never as a move, after which the source would delete the user's file.
bool acceptWithoutMove(QDropEvent *event)
{
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions().testFlag(action)) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

// What was dropped, for a message: each path in quotes, shortened and on
// one line; the first three of many, and how many more.
QString droppedNames(const QStringList &paths)
{
    const qsizetype shown = paths.size() > 4 ? 3 : paths.size();
    QStringList names;
    for (const QString &path : paths.first(shown))
        names << u'"' + installer::shortPath(installer::escapedForLine(path)) + u'"';
    if (shown < paths.size())
        return names.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(paths.size() - shown);
    const QString last = names.isEmpty() ? QString() : names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// A reason from the file layer without its leading "Cannot read "...": ",
// in lower case, to follow "cannot be read:".
QString readFailure(const QString &reason, const QString &text)
{
    QString why = reason;
    const QString prefix = QStringLiteral("Cannot read \"%1\": ").arg(installer::displayPath(text));
    if (why.startsWith(prefix))
        why = why.mid(prefix.size());
    if (why.size() >= 2 && why[0].isUpper() && why[1].isLower())
        why[0] = why[0].toLower();
    return why;
}

// Plays the focused sound box's sound, and stops it when pressed again.
const QKeySequence PlayKey(Qt::CTRL | Qt::Key_P);

// The sound a box names, read whole and let go before it is looked at;
// or why there is none, after the file's name (and its archive's, for an
// entry of one).
installer::WavResult readSound(const QString &text, QString *name, installer::WavRead what)
{
    const installer::SplitPath split = installer::splitPath(text);
    *name = split.name.isEmpty() ? text : split.name;
    if (const installer::SourceName source = installer::sourceName(text); !source.entry.isEmpty())
        *name = QStringLiteral("%1 in %2").arg(*name, installer::splitPath(source.file).name);
    installer::FsResult result;
    QByteArray content;
    {
        // A file, or an entry of an archive, as the install would read it:
        // an entry of a big solid archive may take seconds the first time.
        const BusyCursor busy;
        const installer::InputFile file = installer::openSource(text, &result);
        if (result.ok)
            content = file.read(installer::MaxSoundBytes + 1, &result);
    }
    if (!result.ok)
        return {std::nullopt, QStringLiteral("cannot be read: %1").arg(readFailure(result.reason, text))};
    if (content.size() > installer::MaxSoundBytes)
        return {std::nullopt,
                QStringLiteral("cannot be read: it is larger than %1 MB").arg(installer::MaxSoundBytes >> 20)};
    return installer::decodeWav(content, what);
}
} // namespace

SetupPage::SetupPage(PageRegistry &registry)
    : WizardPage(registry, forms::Setup,
                 {.title = QStringLiteral("Taltrove - Setup"),
                  .minimizeBox = true,
                  .backEnabled = true,
                  .nextEnabled = true,
                  .backTabIndex = 1,
                  .nextTabIndex = 2,
                  .exitTabIndex = 3,
                  .frameTabIndex = 0})
{
}

QLineEdit *SetupPage::Text(int item)
{
    return control<QLineEdit>(Rows.at(item).text);
}

QCheckBox *SetupPage::Check1()
{
    return control<QCheckBox>("Check1");
}

std::array<QString, installer::SkinItemCount> SetupPage::sources()
{
    std::array<QString, installer::SkinItemCount> texts;
    for (int i = 0; i < installer::SkinItemCount; ++i)
        texts[i] = Text(i)->text();
    return texts;
}

void SetupPage::buildControls(PageWindow &window)
{
    cd = CommonDialog{};

    void (SetupPage::*const browseHandlers[])() = {&SetupPage::Command4_Click, &SetupPage::Command5_Click,
                                                   &SetupPage::Command6_Click, &SetupPage::Command7_Click};
    for (int i = 0; i < installer::SkinItemCount; ++i) {
        const Row &row = Rows[i];
        const QString &itemLabel = installer::skinItems()[i].label;
        auto *heading = makeLabel(&window, row.label, itemLabel, row.labelLeft, row.top,
                                  row.labelWidth, 255, row.labelTabIndex);
        auto *field = makeTextBox(&window, row.text, QString(), 2640, row.top + 240, 2895, 350,
                                  row.textTabIndex);
        heading->setBuddy(field); // a screen reader names the field by its heading
        auto *button = makeButton(&window, row.button, QStringLiteral("..."), 5640, row.top + 240, 615,
                                  350, row.buttonTabIndex);
        button->setAccessibleName(QStringLiteral("Browse for ") + itemLabel);
        connectHandler(button, &QPushButton::clicked, browseHandlers[i]);
        button->setAcceptDrops(true);
        field->installEventFilter(this);
        button->installEventFilter(this);
    }
    window.setAcceptDrops(true);
    window.installEventFilter(this);
    auto *backup = makeCheckBox(&window, "Check1", QStringLiteral("Create Backup"), 2640, 3120, 1575, 375, 17);
    // Next writes only when it backs up.
    auto *writing = new WritingButton(
        window.findChild<QPushButton *>(QStringLiteral("Command2")),
        [this] { return DirectoryPage::InstallDirectory(registry()); }, [backup] { return backup->isChecked(); });
    connect(backup, &QCheckBox::toggled, writing, &WritingButton::update);
    makeLabel(&window, "Label5", QStringLiteral("*NOTE* places left blank will not be changed"), 3240,
              3840, 2535, 495, 16);
}

int SetupPage::itemOf(const QObject *watched)
{
    for (int i = 0; i < installer::SkinItemCount; ++i) {
        if (watched == Text(i) || watched == control<QPushButton>(Rows[i].button))
            return i;
    }
    return -1;
}

bool SetupPage::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = localPaths(drop->mimeData());
        if (paths.isEmpty()) {
            // Text dragged onto a box is typed into it, as ever.
            if (qobject_cast<QLineEdit *>(watched))
                return false;
            drop->ignore();
            return true;
        }
        if (!acceptWithoutMove(drop) || event->type() != QEvent::Drop)
            return true;
        // Taken once the drop has returned: the program the files came
        // from waits until then (Windows' file manager does), and the drop
        // may ask which skin or say what was not taken. A window closed
        // meanwhile takes nothing.
        const int item = itemOf(watched);
        QMetaObject::invokeMethod(
            window(), [this, item, paths] { takeDrop(item, paths); }, Qt::QueuedConnection);
        return true;
    }
    case QEvent::ToolTip:
        if (watched == Text(0)) {
            showPictureTip(static_cast<QHelpEvent *>(event)->globalPos());
            return true;
        }
        if (const int item = itemOf(watched); item > 0 && watched == Text(item)) {
            showSoundTip(item, static_cast<QHelpEvent *>(event)->globalPos());
            return true;
        }
        break;
    case QEvent::ContextMenu:
        if (const int item = itemOf(watched); item > 0 && watched == Text(item)) {
            showSoundMenu(item, static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
        break;
    case QEvent::Hide:
        // Leaving the page, whichever way, ends its sound.
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            stopPlaying();
        break;
    case QEvent::KeyPress:
        // Ctrl+F1 shows the focused control's tooltip, as on the desktops
        // that have such a key.
        if (watched == Text(0)) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::ControlModifier) {
                showPictureTip(Text(0)->mapToGlobal(QPoint(0, Text(0)->height())));
                return true;
            }
        }
        if (const int item = itemOf(watched); item > 0 && watched == Text(item)) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (QKeySequence(key->keyCombination()) == PlayKey) {
                playOrStop(item);
                return true;
            }
            if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::ControlModifier) {
                showSoundTip(item, Text(item)->mapToGlobal(QPoint(0, Text(item)->height())));
                return true;
            }
        }
        break;
    default:
        break;
    }
    return WizardPage::eventFilter(watched, event);
}

void SetupPage::takeDrop(int item, const QStringList &paths)
{
    // One file on a box or its button is for that box; a folder, an
    // archive (a skin as it comes) or several files are for the whole
    // page, wherever they land.
    QList<installer::FoundSkins> found;
    {
        const BusyCursor busy; // a big solid archive takes seconds
        found = installer::findSkins(paths);
    }
    if (item >= 0 && found.size() == 1 && found.front().looseFile)
        Text(item)->setText(paths.front());
    else
        dropOnPage(paths, found);
}

void SetupPage::dropOnPage(const QStringList &paths, const QList<installer::FoundSkins> &found)
{
    QList<installer::SkinCandidate> candidates;
    QStringList notes;   // what was held beside a skin
    QStringList missing; // why something gave nothing
    for (const installer::FoundSkins &place : found) {
        if (!place.refused.ok) {
            showMessage(window(), installer::escapedForLine(place.refused.reason), QStringLiteral("Error"),
                        MessageIcon::Warning);
            return;
        }
        for (const QString &text : {place.leftOut, place.innerArchives}) {
            if (!text.isEmpty())
                (place.candidates.isEmpty() ? missing : notes) << QStringLiteral("%1: %2").arg(place.name, text);
        }
        int chosen = 0;
        if (place.mustChoose()) {
            // Nothing is guessed: the user says which skin.
            QStringList shown;
            for (const QString &skin : place.skins)
                shown << (skin.isEmpty() ? QStringLiteral("(the archive's top folder)")
                                         : installer::escapedForLine(skin));
            const std::optional<int> answer = chooseItem(
                window(), QStringLiteral("Taltrove - Setup"),
                QStringLiteral("%1 holds more than one skin. Which one do you want?")
                    .arg(installer::escapedForLine(place.name)),
                shown);
            if (!answer || *answer < 0 || *answer >= place.candidates.size())
                return;
            chosen = *answer;
        }
        if (!place.candidates.isEmpty())
            candidates += place.candidates[chosen];
        if (!place.mustChoose())
            notes += place.passedOver;
    }
    const installer::SkinMatch match = installer::matchSkin(candidates);
    bool filled = false;
    QStringList why;
    for (int i = 0; i < installer::SkinItemCount; ++i) {
        if (!match.files[i].isEmpty()) {
            Text(i)->setText(match.files[i]);
            filled = true;
        }
        if (!match.why[i].isEmpty())
            why << installer::escapedForLine(match.why[i]);
    }
    for (const QString &note : std::as_const(notes))
        why << installer::escapedForLine(note);
    if (!filled) {
        for (const QString &text : std::as_const(missing))
            why << installer::escapedForLine(text);
        showMessage(window(),
                    QStringLiteral("Nothing that was dropped (%1) is a skin file%2. Looked for %3.")
                        .arg(droppedNames(paths),
                             why.isEmpty() ? QString() : QStringLiteral(": ") + why.join(QStringLiteral("; ")),
                             installer::skinFilesLookedFor()),
                    QStringLiteral("Error"), MessageIcon::Warning);
    } else if (!why.isEmpty()) {
        // The boxes show what was taken; what was not, and why, only this says.
        showMessage(window(),
                    QStringLiteral("Not all that was dropped was taken: %1.").arg(why.join(QStringLiteral("; "))),
                    QStringLiteral("Taltrove - Setup"), MessageIcon::Information);
    }
}

void SetupPage::showPictureTip(const QPoint &where)
{
    QLineEdit *box = Text(0);
    const QString tip = pictureTip(box->text());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(where, tip, box);
}

QString SetupPage::pictureTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    const installer::SplitPath split = installer::splitPath(text);
    const QString name = split.name.isEmpty() ? text : split.name;

    installer::FsResult result;
    QByteArray content;
    {
        const BusyCursor busy;
        const installer::InputFile file = installer::openSource(text, &result);
        if (result.ok)
            content = file.read(MaxPictureBytes + 1, &result);
    } // closed here, before the picture is even looked at
    if (!result.ok)
        return plainTip(QStringLiteral("%1 cannot be read: %2").arg(name, readFailure(result.reason, text)));
    const bool whole = content.size() <= MaxPictureBytes;

    // The messenger shows a GIF, whatever the name says; the content tells.
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format != "gif") {
        const QString found = format.isEmpty() ? QStringLiteral("is not a GIF")
                                               : QStringLiteral("is a %1").arg(QString::fromLatin1(format.toUpper()));
        return plainTip(QStringLiteral("%1 is not a picture: its content %2").arg(name, found));
    }
    buffer.seek(0);
    QImageReader reader(&buffer, "gif");
    const auto tooLarge = [&name](QSize size) {
        return plainTip(QStringLiteral("%1 is a picture of %2 x %3 pixels, too large to show here")
                            .arg(name)
                            .arg(size.width())
                            .arg(size.height()));
    };
    // The size is in the header: known before anything is decoded. Qt
    // finds it at the first picture, which a file cut short may not hold;
    // the screen's size at the very start is then the picture's.
    QSize size = reader.size();
    if (size.isEmpty() && !whole) {
        const auto byte = [&content](int at) { return int(uchar(content.at(at))); };
        size = QSize(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
    }
    QSize shownSize = size;
    if (size.width() > TipSide || size.height() > TipSide)
        shownSize = size.scaled(TipSide, TipSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QSize decoded = reader.supportsOption(QImageIOHandler::ScaledSize) ? shownSize : size;
    if (!size.isEmpty() && qint64(decoded.width()) * decoded.height() * 4 > MaxDecodedBytes)
        return tooLarge(size);

    // Read at the size shown where the format can; otherwise read whole and
    // scaled after.
    if (!size.isEmpty())
        reader.setScaledSize(shownSize);
    QImage shown;
    {
        const AllocationLimitRaised limit(qint64(decoded.width()) * decoded.height() * 4);
        shown = reader.read();
    }
    if (shown.isNull()) {
        if (!size.isEmpty() && !whole) {
            return plainTip(QStringLiteral("%1 is a picture of %2 x %3 pixels, but its file is too large to show here")
                                .arg(name)
                                .arg(size.width())
                                .arg(size.height()));
        }
        return plainTip(QStringLiteral("%1 is not a picture: %2").arg(name, readFailure(reader.errorString(), text)));
    }

    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    shown.save(&pngBuffer, "PNG");
    return QStringLiteral("<p><img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\"></p>"
                          "<p>%4 x %5 pixels</p>")
        .arg(QString::fromLatin1(png.toBase64()))
        .arg(shown.width())
        .arg(shown.height())
        .arg(size.isEmpty() ? shown.width() : size.width())
        .arg(size.isEmpty() ? shown.height() : size.height());
}

QString SetupPage::soundTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString name;
    const installer::WavResult wav = readSound(text, &name, installer::WavRead::Description);
    if (!wav.sound)
        return plainTip(name + u' ' + wav.problem);
    const installer::WavSound &sound = *wav.sound;
    const QString channels = sound.channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo");
    const QString cutShort = sound.cutShort.isEmpty() ? QString() : QStringLiteral("; it is cut short: ") + sound.cutShort;
    return plainTip(QStringLiteral("%1: %2 seconds, %3 Hz, %4, %5%6.")
                        .arg(name, QString::number(double(sound.milliseconds()) / 1000, 'f', 2))
                        .arg(sound.sampleRate)
                        .arg(channels, sound.encoding, cutShort))
        + plainTip(QStringLiteral("Press %1 here, or right-click and choose Play, to hear it; %1 again stops it.")
                       .arg(PlayKey.toString(QKeySequence::NativeText)));
}

void SetupPage::showSoundTip(int item, const QPoint &where)
{
    QLineEdit *box = Text(item);
    const QString tip = soundTip(box->text());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(where, tip, box);
}

bool SetupPage::isPlaying(int item) const
{
    return m_playing == item && m_playClock.isValid() && m_playClock.elapsed() < m_playLength;
}

void SetupPage::stopPlaying()
{
    if (m_playing < 0)
        return; // nothing was started: the sound system is not even reached
    m_playing = -1;
    stopSound();
}

void SetupPage::playOrStop(int item)
{
    if (isPlaying(item))
        stopPlaying();
    else
        play(item);
}

void SetupPage::play(int item)
{
    stopPlaying();
    const QString text = Text(item)->text();
    if (text.isEmpty())
        return;
    QString name;
    const installer::WavResult wav = readSound(text, &name, installer::WavRead::Samples);
    QString why = wav.problem;
    if (wav.sound) {
        // Decoded, whatever the file's encoding, into what every output
        // takes: the same path on every system.
        const installer::WavSound &sound = *wav.sound;
        const QString cannot = playSound({sound.samples, sound.sampleRate, sound.channels, 16});
        if (cannot.isEmpty()) {
            m_playing = item;
            m_playLength = sound.milliseconds();
            m_playClock.start();
            return;
        }
        why = QStringLiteral("cannot be played: %1").arg(cannot);
    }
    showMessage(window(), name + u' ' + why, QStringLiteral("Error"), MessageIcon::Warning);
}

void SetupPage::showSoundMenu(int item, const QPoint &where)
{
    QLineEdit *box = Text(item);
    const std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
    menu->addSeparator();
    const QString shortcut = u'\t' + PlayKey.toString(QKeySequence::NativeText);
    // What the entry says is what it does, even if the sound ends while
    // the menu is open.
    const bool playing = isPlaying(item);
    QAction *entry = menu->addAction((playing ? QStringLiteral("&Stop") : QStringLiteral("P&lay")) + shortcut);
    entry->setEnabled(!box->text().isEmpty());
    if (menu->exec(where) != entry)
        return;
    if (playing)
        stopPlaying();
    else
        play(item);
}

void SetupPage::browse(int item)
{
    cd.Filter = installer::skinItems()[item].filter;
    cd.ShowOpen(window());
    // On a cancel FileName keeps the last name picked through any of the
    // four buttons (empty on a fresh window), and the field takes it all
    // the same.
    Text(item)->setText(cd.FileName);
}

void SetupPage::Command1_Click()
{
    showThenHide(forms::Directory);
}

void SetupPage::Command2_Click()
{
    const auto texts = sources();
    if (std::all_of(texts.begin(), texts.end(), [](const QString &t) { return t.isEmpty(); })) {
        showMessage(window(), QStringLiteral("You have nothing to install"), QStringLiteral("Error"),
                    MessageIcon::Information);
        return;
    }
    m_seen.clear();
    if (Check1()->isChecked()) {
        const QString directory = DirectoryPage::InstallDirectory(registry());
        if (!writingAllowed(window(), directory) || !backUp(directory, texts))
            return;
    }
    showThenHide(forms::Install);
}

bool SetupPage::backUp(const QString &directory, const installer::Sources &texts)
{
    // Installing over a file whose backup failed would destroy the only
    // copy of the user's original, so such a failure stops here. A file
    // that is not about to be replaced is at no risk, and one that is not
    // there has nothing to lose: neither stops the install.
    const installer::StepResults results = installer::BackupCurrentSkin(directory, texts);
    if (installer::backupAllowsInstall(results, texts)) {
        m_seen = results;
        return true;
    }

    showMessage(window(), installer::backupRefusalMessage(results, texts, directory), QStringLiteral("Error"),
                MessageIcon::Warning);
    return false;
}

void SetupPage::Command3_Click()
{
    showThenHide(forms::Welcome);
}

void SetupPage::Form_Unload()
{
    showThenHide(forms::Welcome);
}

} // namespace taltrove::pages
