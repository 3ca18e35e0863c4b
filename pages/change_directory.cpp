#include "change_directory.h"

#include "controls.h"
#include "dir_list.h"
#include "directory.h"
#include "drive_list.h"
#include "forms.h"
#include "page_registry.h"
#include "twips.h"
#include "wizard_page.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace taltrove::pages {

using namespace shell;

ChangeDirectoryPage::ChangeDirectoryPage(PageRegistry &registry)
    : Page(registry, forms::ChangeDirectory)
{
}

DriveList *ChangeDirectoryPage::Drive1()
{
    return control<DriveList>("Drive1");
}

DirList *ChangeDirectoryPage::Dir1()
{
    return control<DirList>("Dir1");
}

QPushButton *ChangeDirectoryPage::Command1()
{
    return control<QPushButton>("Command1");
}

QPushButton *ChangeDirectoryPage::Command2()
{
    return control<QPushButton>("Command2");
}

void ChangeDirectoryPage::buildWindow(PageWindow &window)
{
    window.setWindowFlags(fixedWindowFlags(false));
    window.setWindowTitle(QStringLiteral("Change Directory"));
    window.setFixedSize(twipsToPixels(4935), twipsToPixels(4635));

    auto *drives = new DriveList(&window);
    drives->setObjectName(QStringLiteral("Drive1"));
    drives->setAccessibleName(QStringLiteral("Drive"));
    placeInTwips(drives, 240, 120, 4335, 315);
    setTabIndex(drives, 3);

    auto *folders = new DirList(&window);
    folders->setObjectName(QStringLiteral("Dir1"));
    // The open folder in full, which the rows show only a name of each: a
    // screen reader says the list's name when the list takes the focus.
    const auto nameFolders = [folders](const QString &path) {
        folders->setAccessibleName(QStringLiteral("Folder ") + path);
    };
    nameFolders(folders->Path());
    connect(folders, &DirList::pathChanged, folders, nameFolders);
    placeInTwips(folders, 240, 480, 4335, 3465);
    setTabIndex(folders, 2);

    auto *ok = makeButton(&window, "Command1", QStringLiteral("OK"), 2040, 4080, 1095, 375, 1);
    auto *cancel = makeButton(&window, "Command2", QStringLiteral("CANCEL"), 3240, 4080, 1095, 375, 0);
    // Neither button is a default button. A QDialog would otherwise make the
    // first auto-default button the default one, and Enter in the lists
    // would press it; Enter on a focused button is handled below instead.
    for (auto *button : {ok, cancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->installEventFilter(this);
    }

    connectHandler(drives, &DriveList::driveChanged, &ChangeDirectoryPage::Drive1_Change);
    connectHandler(ok, &QPushButton::clicked, &ChangeDirectoryPage::Command1_Click);
    connectHandler(cancel, &QPushButton::clicked, &ChangeDirectoryPage::Command2_Click);
}

bool ChangeDirectoryPage::eventFilter(QObject *watched, QEvent *event)
{
    // Enter presses the button that has the focus; a button that is not
    // auto-default would ignore it.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            if (auto *button = qobject_cast<QPushButton *>(watched); button && button->isEnabled()) {
                button->click();
                return true;
            }
        }
    }
    return Page::eventFilter(watched, event);
}

void ChangeDirectoryPage::Drive1_Change()
{
    // The list shows the drive's current folder, not the folder last opened
    // on it. A drive that cannot be read (no medium, gone) is skipped
    // silently: the folder list keeps what it showed.
    const QString folder = currentFolderOf(Drive1()->Drive());
    if (DirList::canRead(folder))
        Dir1()->setPath(folder);
}

void ChangeDirectoryPage::Command1_Click()
{
    const QString path = Dir1()->Path();
    DirectoryPage::setInstallDirectory(registry(), path);
    hide();
}

void ChangeDirectoryPage::Command2_Click()
{
    unload();
}

} // namespace taltrove::pages
