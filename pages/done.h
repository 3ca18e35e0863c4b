#pragma once

#include "wizard_page.h"

namespace taltrove::pages {

// The closing page. Its Back leads to the Directory page and stays on screen.
class DonePage : public shell::WizardPage
{
    Q_OBJECT
public:
    explicit DonePage(shell::PageRegistry &registry);

protected:
    void buildControls(shell::PageWindow &window) override;
    void Command1_Click() override;
    void Command3_Click() override;
    void Form_Unload() override;
};

} // namespace taltrove::pages
