#pragma once

#include "wizard_page.h"

#include <optional>

class QLineEdit;

namespace taltrove::pages {

// Holds the messenger's installation directory in its Text1.
class DirectoryPage : public shell::WizardPage
{
    Q_OBJECT
public:
    // `startDirectory`, when given, is the text of Text1 in the page's first
    // window instead of the default.
    explicit DirectoryPage(shell::PageRegistry &registry, std::optional<QString> startDirectory = std::nullopt);

    static QString defaultDirectory();

    // The install directory as it stands in Text1, making the window if needed.
    QLineEdit *Text1();

    // The InstallDirectory as the other pages read and write it: the text of
    // this page's Text1 at this moment, the window made (hidden) if needed.
    static QString InstallDirectory(shell::PageRegistry &registry);
    static void setInstallDirectory(shell::PageRegistry &registry, const QString &text);

protected:
    void buildControls(shell::PageWindow &window) override;
    void Command1_Click() override;
    void Command2_Click() override;
    void Command3_Click() override;
    void Command4_Click();
    void Form_Unload() override;

private:
    std::optional<QString> startDirectory_;
};

} // namespace taltrove::pages
