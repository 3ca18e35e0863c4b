#pragma once

#include "wizard_page.h"

class QLineEdit;

namespace taltrove::pages {

// Holds the messenger's installation directory in its Text1.
class DirectoryPage : public shell::WizardPage
{
    Q_OBJECT
public:
    explicit DirectoryPage(shell::PageRegistry &registry);

    static QString defaultDirectory();

    // The install directory as it stands in Text1, making the window if needed.
    QLineEdit *Text1();

protected:
    void buildControls(shell::PageWindow &window) override;
    void Command1_Click() override;
    void Command2_Click() override;
    void Command3_Click() override;
    void Command4_Click();
    void Form_Unload() override;
};

} // namespace taltrove::pages
