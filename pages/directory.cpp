/*
 * Keeps the install directory in Text1 and gives other pages static access to it through the
 * registry. The start folder is used once, in the first window built, and the default is used
 * after that. Its buttons move the wizard to the neighbouring forms.
 */
#include "directory.h"

#include "skin_item.h"

#include "controls.h"
#include "forms.h"
#include "page_registry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace taltrove::pages {

using namespace shell;

DirectoryPage::DirectoryPage(PageRegistry &registry, std::optional<QString> startDirectory)
    : WizardPage(registry, forms::Directory,
                 {.title = QStringLiteral("Taltrove - Directory"),
                  .minimizeBox = false,
                  .backEnabled = true,
                  .nextEnabled = true,
                  .backTabIndex = 2,
                  .nextTabIndex = 1,
                  .exitTabIndex = 0,
                  .frameTabIndex = 3})
    , startDirectory_(std::move(startDirectory))
{
}

QString DirectoryPage::defaultDirectory()
{
    // Asked anew each time a window is built, never stored.
    return installer::defaultInstallDirectory();
}

QLineEdit *DirectoryPage::Text1()
{
    return control<QLineEdit>("Text1");
}

QString DirectoryPage::InstallDirectory(shell::PageRegistry &registry)
{
    // Reads through the registry rather than this object, so any page can call it with only the
    // registry.
    return registry.form<DirectoryPage>(forms::Directory).Text1()->text();
}

void DirectoryPage::setInstallDirectory(shell::PageRegistry &registry, const QString &text)
{
    // The text is written into the field as given, unchecked; the page that uses the directory
    // reads it back.
    registry.form<DirectoryPage>(forms::Directory).Text1()->setText(text);
}

void DirectoryPage::buildControls(PageWindow &window)
{
    auto *heading = makeLabel(
        &window, "Label1",
        QStringLiteral("Your Msn Messenger Skins will be installed to the following directory:"), 2880,
        240, 3015, 495, 6);
    // The folder the program was started with fills the first window only;
    // once the user has closed that, the page starts from its default again.
    const QString text = std::exchange(startDirectory_, std::nullopt).value_or(defaultDirectory());
    auto *field = makeTextBox(&window, "Text1", text, 2760, 720, 2895, 350, 4);
    heading->setBuddy(field); // a screen reader names the field by its heading
    auto *browse = makeButton(&window, "Command4", QStringLiteral("..."), 5760, 720, 615, 350, 5);
    browse->setAccessibleName(QStringLiteral("Browse for the messenger's folder"));
    connectHandler(browse, &QPushButton::clicked, &DirectoryPage::Command4_Click);
    makeLabel(&window, "Label2", QStringLiteral("Click 'Next' to continue"), 3600, 3240, 2415, 375, 7);
}

// Back leads to the Information page, the one added before this.
void DirectoryPage::Command1_Click()
{
    showThenHide(forms::Information);
}

void DirectoryPage::Command2_Click()
{
    // Next leads to the Setup page without checking the directory first.
    showThenHide(forms::Setup);
}

void DirectoryPage::Command3_Click()
{
    showThenHide(forms::Welcome);
}

void DirectoryPage::Command4_Click()
{
    // Modeless, and only ever one: a further press shows the same dialog.
    registry().show(forms::ChangeDirectory);
}

// Closing this window returns to the Welcome page instead of ending the program.
void DirectoryPage::Form_Unload()
{
    showThenHide(forms::Welcome);
}

} // namespace taltrove::pages
