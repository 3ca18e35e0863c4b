/*
 * Builds the frame every wizard page shares and handles the move from one page to another.
 * buildWindow fixes the window's flags and size and places the banner, separator and Back / Next /
 * Exit in twips. Tab indexes and enabled states come from the page's WizardFrame, and the clicks
 * go to the Command*_Click handlers a page overrides. The window then goes to buildControls for
 * the page's own controls. showThenHide shows the next page, ends the elevated helper when that
 * page has no WritingButton, and only then hides this one.
 */
#include "wizard_page.h"

#include "accessibility.h"
#include "elevation.h"
#include "page_registry.h"
#include "twips.h"
#include "write_access.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace taltrove::shell {

QSize wizardClientSize()
{
    // 6450 twips give (6450 + 7) / 15 = 430 pixels and 5235 give 349, so the client area is 430 x
    // 349.
    return {twipsToPixels(6450), twipsToPixels(5235)};
}

Qt::WindowFlags fixedWindowFlags(bool minimizeBox)
{
    // With CustomizeWindowHint only the hints listed appear, so no maximize button is ever added.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                            | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (minimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

WizardPage::WizardPage(PageRegistry &registry, QString formName, WizardFrame frame)
    : Page(registry, std::move(formName))
    , frame_(std::move(frame))
{
}

QPushButton *WizardPage::Command1()
{
    return control<QPushButton>("Command1");
}

QPushButton *WizardPage::Command2()
{
    return control<QPushButton>("Command2");
}

QPushButton *WizardPage::Command3()
{
    return control<QPushButton>("Command3");
}

void WizardPage::buildWindow(PageWindow &window)
{
    window.setWindowFlags(fixedWindowFlags(frame_.minimizeBox));
    window.setWindowTitle(frame_.title);
    window.setFixedSize(wizardClientSize());

    auto *image = new QLabel(&window);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(QPixmap(QStringLiteral(":/taltrove/banner.jpg")));
    image->setScaledContents(true); // stretched, proportions not kept
    image->setAccessibleName(QStringLiteral("Taltrove banner"));
    // 120 twips round to 8 pixels from the window's top-left corner.
    placeInTwips(image, 120, 120, 2415, 4140);

    auto *separator = new Separator(&window);
    separator->setObjectName(QStringLiteral("Frame1"));
    separator->setFrameShape(QFrame::Box);
    separator->setFrameShadow(QFrame::Sunken);
    placeInTwips(separator, 120, 4320, 6255, 135);
    setTabIndex(separator, frame_.frameTabIndex);

    // All three buttons share top 4680 and size 1095 x 375; their lefts 2880, 3960 and 5040 give
    // 192, 264 and 336 pixels, one 72-pixel step apart.
    auto makeButton = [&](const char *name, const QString &caption, int left, int tabIndex) {
        auto *button = new QPushButton(caption, &window);
        button->setObjectName(QLatin1String(name));
        placeInTwips(button, left, 4680, 1095, 375);
        setTabIndex(button, tabIndex);
        return button;
    };
    auto *back = makeButton("Command1", QStringLiteral("< &Back"), 2880, frame_.backTabIndex);
    auto *next = makeButton("Command2", QStringLiteral("&Next >"), 3960, frame_.nextTabIndex);
    auto *exit = makeButton("Command3", QStringLiteral("E&xit"), 5040, frame_.exitTabIndex);
    // Readers spell out the arrows of the captions ("less Back"): the names
    // are the words alone.
    back->setAccessibleName(QStringLiteral("Back"));
    next->setAccessibleName(QStringLiteral("Next"));
    back->setEnabled(frame_.backEnabled);
    next->setEnabled(frame_.nextEnabled);
    // As the default button, Next is the one Enter presses.
    next->setDefault(true);

    connectHandler(back, &QPushButton::clicked, &WizardPage::Command1_Click);
    connectHandler(next, &QPushButton::clicked, &WizardPage::Command2_Click);
    connectHandler(exit, &QPushButton::clicked, &WizardPage::Command3_Click);

    buildControls(window);
}

void WizardPage::showThenHide(const QString &formName)
{
    // Showing before hiding keeps one wizard window up throughout the change.
    registry().show(formName);
    // The elevated helper serves the pages that write, and ends when the
    // wizard leaves them: the next writing asks again.
    if (!registry().page(formName).window()->findChild<WritingButton *>())
        endElevatedHelper();
    hide();
}

} // namespace taltrove::shell
