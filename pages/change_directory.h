#pragma once

#include "page.h"

class QPushButton;

namespace taltrove::shell {
class DirList;
class DriveList;
} // namespace taltrove::shell

namespace taltrove::pages {

// Picks the installation directory by drive and folder and writes it into
// the Directory page. Not a wizard page: no banner, no Back / Next / Exit.
class ChangeDirectoryPage : public shell::Page
{
    Q_OBJECT
public:
    explicit ChangeDirectoryPage(shell::PageRegistry &registry);

    shell::DriveList *Drive1();
    shell::DirList *Dir1();
    QPushButton *Command1(); // "OK"
    QPushButton *Command2(); // "CANCEL"

protected:
    void buildWindow(shell::PageWindow &window) override;
    // Left where the platform puts a new window.
    bool centredOnCreate() const override { return false; }
    bool eventFilter(QObject *watched, QEvent *event) override;

    void Drive1_Change();
    void Command1_Click();
    void Command2_Click();
};

} // namespace taltrove::pages
