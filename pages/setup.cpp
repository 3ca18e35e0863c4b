#include "setup.h"

#include "forms.h"
#include "page_registry.h"

namespace taltrove::pages {

using namespace shell;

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

void SetupPage::buildControls(PageWindow &)
{
}

void SetupPage::Command1_Click()
{
    showThenHide(forms::Directory);
}

void SetupPage::Command2_Click()
{
    showThenHide(forms::Install);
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
