#pragma once

#include "wizard_page.h"

namespace taltrove::pages {

// The disclaimer page.
class InformationPage : public shell::WizardPage
{
    Q_OBJECT
public:
    explicit InformationPage(shell::PageRegistry &registry);

    // Thirteen lines, each ended by CR LF.
    static QString disclaimer();

protected:
    void buildControls(shell::PageWindow &window) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void Command1_Click() override;
    void Command2_Click() override;
    void Command3_Click() override;
    void Form_Unload() override;
};

} // namespace taltrove::pages
