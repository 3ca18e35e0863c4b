#include "setup.h"

#include "controls.h"
#include "directory.h"
#include "elevation.h"
#include "forms.h"
#include "page_registry.h"
#include "drops.h"
#include "skin_finder.h"
#include "skin_installer.h"
#include "skin_match.h"
#include "skin_preview.h"
#include "step_messages.h"
#include "step_report.h"
#include "write_access.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>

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
            m_player.stop();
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
            if (QKeySequence(key->keyCombination()) == playKey()) {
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

void SetupPage::showSoundTip(int item, const QPoint &where)
{
    QLineEdit *box = Text(item);
    const QString tip = soundTip(box->text());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(where, tip, box);
}

void SetupPage::playOrStop(int item)
{
    if (m_player.isPlaying(item))
        m_player.stop();
    else
        play(item);
}

void SetupPage::play(int item)
{
    if (const QString why = m_player.play(item, Text(item)->text()); !why.isEmpty())
        showMessage(window(), why, QStringLiteral("Error"), MessageIcon::Warning);
}

void SetupPage::showSoundMenu(int item, const QPoint &where)
{
    QLineEdit *box = Text(item);
    const std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
    menu->addSeparator();
    const QString shortcut = u'\t' + playKey().toString(QKeySequence::NativeText);
    // What the entry says is what it does, even if the sound ends while
    // the menu is open.
    const bool playing = m_player.isPlaying(item);
    QAction *entry = menu->addAction((playing ? QStringLiteral("&Stop") : QStringLiteral("P&lay")) + shortcut);
    entry->setEnabled(!box->text().isEmpty());
    if (menu->exec(where) != entry)
        return;
    if (playing)
        m_player.stop();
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
    // Written by the elevated helper when writingAllowed() started one.
    const installer::StepResults results = backUpSkin(directory, texts);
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
