#include "install.h"

#include "forms.h"
#include "page_registry.h"

namespace taltrove::pages {

using namespace shell;

InstallPage::InstallPage(PageRegistry &registry)
    : WizardPage(registry, forms::Install,
                 {.title = QStringLiteral("Taltrove - Install "),
                  .minimizeBox = true,
                  .backEnabled = true,
                  .nextEnabled = true,
                  .backTabIndex = 2,
                  .nextTabIndex = 1,
                  .exitTabIndex = 0,
                  .frameTabIndex = 3})
{
}

void InstallPage::buildControls(PageWindow &)
{
}

void InstallPage::Command1_Click()
{
    showThenHide(forms::Setup);
}

void InstallPage::Command2_Click()
{
    if (InstallDone) {
        showThenHide(forms::Done);
        return;
    }
    InstallDone = true;
}

void InstallPage::Command3_Click()
{
    showThenHide(forms::Welcome);
}

void InstallPage::Form_Unload()
{
    showThenHide(forms::Welcome);
}

} // namespace taltrove::pages
