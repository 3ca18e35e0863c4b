/*
 * Builds the startup page's three labels and handles its buttons. Command2 hides this page and
 * then shows the Information page through the registry, while Command3 and closing the window both
 * end the program through the registry.
 */
#include "welcome.h"

#include "author.h"
#include "controls.h"
#include "forms.h"
#include "page_registry.h"

namespace taltrove::pages {

using namespace shell;

WelcomePage::WelcomePage(PageRegistry &registry)
    : WizardPage(registry, forms::Welcome,
                 {.title = QStringLiteral("Taltrove  By - Quennard"),
                  .minimizeBox = true,
                  .backEnabled = false,
                  .nextEnabled = true,
                  .backTabIndex = 3,
                  .nextTabIndex = 4,
                  .exitTabIndex = 5,
                  .frameTabIndex = 6})
{
}

void WelcomePage::buildControls(PageWindow &window)
{
    // The labels take tab indexes 0 to 2, ahead of the 3 to 6 given to the frame's controls in the
    // constructor.
    makeLabel(&window, "Label1",
              QStringLiteral("      Welcome to the Taltrove     Created  By     Quennard"), 2520, 360,
              3855, 495, 0, Qt::AlignHCenter);
    makeLabel(&window, "Label2", QStringLiteral("Visit my site at ") + AuthorSite, 3000, 1080, 3375,
              495, 1);
    makeLabel(&window, "Label3",
              QStringLiteral("Before proceeding, please ensure that MSN Messenger is not running."),
              2760, 3480, 3495, 615, 2, Qt::AlignHCenter);
}

void WelcomePage::Command2_Click()
{
    // The one page change that hides before it shows.
    hide();
    registry().show(forms::Information);
}

void WelcomePage::Command3_Click()
{
    // The registry ends the program rather than this page only hiding.
    registry().endProgram();
}

void WelcomePage::Form_Unload()
{
    // Closing the window goes the same way as Command3, so it ends the program too.
    Command3_Click();
}

} // namespace taltrove::pages
