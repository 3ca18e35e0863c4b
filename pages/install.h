#pragma once

#include "wizard_page.h"

namespace taltrove::pages {

// Runs the install once, with a four-step progress display.
class InstallPage : public shell::WizardPage
{
    Q_OBJECT
public:
    explicit InstallPage(shell::PageRegistry &registry);

    // Set by the first Next and never cleared; it belongs to the page
    // object, so it outlives a closed window.
    bool InstallDone = false;

protected:
    void buildControls(shell::PageWindow &window) override;
    void Command1_Click() override;
    void Command2_Click() override;
    void Command3_Click() override;
    void Form_Unload() override;
};

} // namespace taltrove::pages
