/*
 * Fills the registry with the seven wizard forms' page objects and names the Welcome form as the
 * start. Only the Directory page receives the starting folder.
 */
#include "all_pages.h"

#include "change_directory.h"
#include "directory.h"
#include "done.h"
#include "forms.h"
#include "information.h"
#include "install.h"
#include "page_registry.h"
#include "setup.h"
#include "welcome.h"

namespace taltrove::pages {

QString addAllPages(shell::PageRegistry &registry, const std::optional<QString> &directory)
{
    registry.add(std::make_unique<WelcomePage>(registry));
    registry.add(std::make_unique<InformationPage>(registry));
    registry.add(std::make_unique<DirectoryPage>(registry, directory));
    registry.add(std::make_unique<ChangeDirectoryPage>(registry));
    registry.add(std::make_unique<SetupPage>(registry));
    registry.add(std::make_unique<InstallPage>(registry));
    registry.add(std::make_unique<DonePage>(registry));
    // The caller shows this form; adding pages here opens no window.
    return forms::Welcome;
}

} // namespace taltrove::pages
