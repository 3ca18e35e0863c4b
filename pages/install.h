#pragma once

#include "wizard_page.h"

class QLabel;
class QProgressBar;

namespace taltrove::pages {

// Runs the install once, with a four-step progress display.
class InstallPage : public shell::WizardPage
{
    Q_OBJECT
public:
    explicit InstallPage(shell::PageRegistry &registry);

    // Set by the first Next whose install copied every chosen file, and
    // never cleared; it belongs to the page object, so it outlives a closed
    // window.
    bool InstallDone = false;

    // The status line's captions after an install.
    static QString completedCaption(); // every chosen file was copied
    static QString incompleteCaption(); // some were, some were not
    static QString failedCaption();     // none was

protected:
    void buildControls(shell::PageWindow &window) override;
    void Form_Load() override;
    void Command1_Click() override;
    void Command2_Click() override;
    void Command3_Click() override;
    void Form_Unload() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool install(); // whether every chosen file was copied
    bool installing_ = false;

    QLabel *Label1(); // prompt
    QLabel *Label2(); // status line
    QLabel *Label3(); // percentage
    QProgressBar *ProgressBar1();
};

} // namespace taltrove::pages
