#pragma once

#include "wizard_page.h"

namespace taltrove::pages {

// The startup page: greeting, credits, and a reminder to close the messenger.
class WelcomePage : public shell::WizardPage
{
    Q_OBJECT
public:
    explicit WelcomePage(shell::PageRegistry &registry);

protected:
    void buildControls(shell::PageWindow &window) override;
    void Command2_Click() override;
    void Command3_Click() override;
    void Form_Unload() override;
};

} // namespace taltrove::pages
