#pragma once

#include "page.h"

class QPushButton;

namespace taltrove::shell {

// What differs between the six wizard pages in their shared frame.
struct WizardFrame {
    QString title;
    bool minimizeBox = true;
    bool backEnabled = true;
    bool nextEnabled = true;
    int backTabIndex = 0;
    int nextTabIndex = 0;
    int exitTabIndex = 0;
    int frameTabIndex = 0;
};

// A wizard page: banner, separator and Back / Next / Exit, plus the page's
// own controls from buildControls().
class WizardPage : public Page
{
    Q_OBJECT
public:
    WizardPage(PageRegistry &registry, QString formName, WizardFrame frame);

    QPushButton *Command1(); // "< &Back"
    QPushButton *Command2(); // "&Next >", the default button
    QPushButton *Command3(); // "E&xit"

protected:
    void buildWindow(PageWindow &window) final;
    virtual void buildControls(PageWindow &window) = 0;

    virtual void Command1_Click() {}
    virtual void Command2_Click() {}
    virtual void Command3_Click() {}

    // Shows another page, then hides this one: the order of every page
    // change but the Welcome page's Next.
    void showThenHide(const QString &formName);

private:
    WizardFrame frame_;
};

// Size of a wizard page's client area.
QSize wizardClientSize();

// Window flags of a fixed-size top-level window with a close box and an
// optional minimize box, but never a maximize box.
Qt::WindowFlags fixedWindowFlags(bool minimizeBox);

} // namespace taltrove::shell
