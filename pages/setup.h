#pragma once

#include "wizard_page.h"

namespace taltrove::pages {

// Chooses the four source files and whether to back up first.
class SetupPage : public shell::WizardPage
{
    Q_OBJECT
public:
    explicit SetupPage(shell::PageRegistry &registry);

protected:
    void buildControls(shell::PageWindow &window) override;
    void Command1_Click() override;
    void Command2_Click() override;
    void Command3_Click() override;
    void Form_Unload() override;
};

} // namespace taltrove::pages
