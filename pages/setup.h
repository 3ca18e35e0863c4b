#pragma once

#include "platform.h"
#include "skin_finder.h"
#include "skin_installer.h"
#include "skin_preview.h"
#include "skin_source.h"
#include "wizard_page.h"

#include <array>
#include <optional>

class QCheckBox;
class QLineEdit;

namespace taltrove::pages {

// Chooses the four source files and whether to back up first.
class SetupPage : public shell::WizardPage
{
    Q_OBJECT
public:
    explicit SetupPage(shell::PageRegistry &registry);

    // The source field of skin item `item` (0..3, the order of skinItems()):
    // Text1..Text4. Makes the window if needed.
    QLineEdit *Text(int item);
    QCheckBox *Check1(); // "Create Backup"

    // The four source texts as they stand, in item order.
    std::array<QString, installer::SkinItemCount> sources();

    // What the last backup, and the installs after it, saw at each
    // messenger name (empty without a backup): the install replaces only
    // that. The install page adds its own results after each try.
    installer::StepResults &seen() { return m_seen; }

    // The Background box's and a sound box's tooltips for a text (see
    // skin_preview.h).
    static QString pictureTip(const QString &text) { return shell::pictureTip(text); }
    static QString soundTip(const QString &text) { return shell::soundTip(text); }

protected:
    void buildControls(shell::PageWindow &window) override;
    void Command1_Click() override;
    void Command2_Click() override;
    void Command3_Click() override;
    void Form_Unload() override;

    void Command4_Click() { browse(0); }
    void Command5_Click() { browse(1); }
    void Command6_Click() { browse(2); }
    void Command7_Click() { browse(3); }

    // Files dropped on a box or its "..." button, or on the page; the
    // picture tooltip of the Background box; the sound boxes' tooltips,
    // keys and context menus.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void browse(int item);
    // Whether the install may go ahead after the backup; says why not to
    // the user when it may not.
    bool backUp(const QString &directory, const installer::Sources &texts);
    // The item whose box or "..." button `watched` is; -1 for any other.
    int itemOf(const QObject *watched);
    // What was dropped on the box or button of `item` (-1: elsewhere on
    // the page), taken after the drop event.
    void takeDrop(int item, const QStringList &paths);
    // Fills each box whose file is among what was dropped on the page:
    // `found`, what each of the `paths` holds.
    void dropOnPage(const QStringList &paths, const QList<installer::FoundSkins> &found);
    void showPictureTip(const QPoint &where);

    // A sound box's sound, on request only: Ctrl+P or Play on the box's
    // context menu starts it, stopping any other; the same again, or
    // leaving the page, stops it.
    void playOrStop(int item);
    void play(int item);
    void showSoundMenu(int item, const QPoint &where);
    void showSoundTip(int item, const QPoint &where);

    // The open-file dialog shared by the four "..." buttons. It lives as
    // long as the window: buildControls() gives a new window a fresh one,
    // so the remembered file name goes when the user closes the page.
    shell::CommonDialog cd;
    installer::StepResults m_seen;
    shell::SoundPlayer m_player;
};

} // namespace taltrove::pages
