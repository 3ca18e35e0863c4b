#include "install.h"

#include "accessibility.h"
#include "controls.h"
#include "directory.h"
#include "elevation.h"
#include "forms.h"
#include "page_registry.h"
#include "platform.h"
#include "setup.h"
#include "skin_installer.h"
#include "step_messages.h"
#include "twips.h"
#include "write_access.h"

#include <QAccessible>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace taltrove::pages {

using namespace shell;

InstallPage::InstallPage(PageRegistry &registry)
    : WizardPage(registry, forms::Install,
                 {.title = QStringLiteral("Taltrove - Install "),
                  .minimizeBox = true,
                  .backEnabled = true,
                  .nextEnabled = true,
                  .backTabIndex = 2,
                  .nextTabIndex = 1,
                  .exitTabIndex = 0,
                  .frameTabIndex = 3})
{
}

QString InstallPage::completedCaption()
{
    return QStringLiteral("Installation Completed");
}

QString InstallPage::incompleteCaption()
{
    return QStringLiteral("Installation incomplete");
}

QString InstallPage::failedCaption()
{
    return QStringLiteral("Installation failed");
}

QLabel *InstallPage::Label1()
{
    return control<QLabel>("Label1");
}

QLabel *InstallPage::Label2()
{
    return control<QLabel>("Label2");
}

QLabel *InstallPage::Label3()
{
    return control<QLabel>("Label3");
}

QProgressBar *InstallPage::ProgressBar1()
{
    return control<QProgressBar>("ProgressBar1");
}

void InstallPage::buildControls(PageWindow &window)
{
    makeLabel(&window, "Label2", QStringLiteral("Ready to install..."), 2880, 360, 1695, 255, 6);

    auto *bar = new ProgressDisplay(&window);
    bar->setObjectName(QStringLiteral("ProgressBar1"));
    bar->setAccessibleName(QStringLiteral("Installation progress"));
    bar->setRange(0, 100);
    bar->setTextVisible(false); // Label3 shows the percentage
    placeInTwips(bar, 2760, 720, 3375, 375);
    setTabIndex(bar, 5);

    makeLabel(&window, "Label3", QString(), 2880, 1200, 1215, 255, 7);
    makeLabel(&window, "Label1", QStringLiteral("Press Next to install..."), 2760, 3720, 3375, 375, 4);
    // Next writes until the install is done.
    new WritingButton(
        window.findChild<QPushButton *>(QStringLiteral("Command2")),
        [this] { return DirectoryPage::InstallDirectory(registry()); }, [this] { return !InstallDone; });

    window.installEventFilter(this);
}

bool InstallPage::eventFilter(QObject *watched, QEvent *event)
{
    // The window stays while its install runs: its controls show the
    // progress. A close asked for meanwhile is refused, as a busy window
    // refuses it.
    // Watched: this page's window only.
    if (installing_ && event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    return WizardPage::eventFilter(watched, event);
}

void InstallPage::Form_Load()
{
    ProgressBar1()->setValue(0);
}

void InstallPage::Command1_Click()
{
    if (installing_)
        return;
    showThenHide(forms::Setup);
}

void InstallPage::Command2_Click()
{
    // A press while the install runs (the event loop turns between its
    // steps) neither installs again nor moves on.
    if (installing_)
        return;
    if (InstallDone) {
        showThenHide(forms::Done);
        return;
    }
    if (!writingAllowed(window(), DirectoryPage::InstallDirectory(registry())))
        return;
    // Only an install that copied every chosen file is done; after a
    // failure Next tries again rather than leading on to "your new skin".
    InstallDone = install();
}

namespace {
// How long each step of the progress stays while a screen reader listens:
// the reader hears of a change and then asks for the value, which must
// still be that step's when the program answers.
constexpr int StepHeldForReaderMs = 300;

// Lets the event loop run between two steps of the install, so that the
// progress reaches a screen reader as it moves.
void letTheStepBeHeard()
{
    if (!QAccessible::isActive()) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(StepHeldForReaderMs, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

bool InstallPage::install()
{
    installing_ = true;
    const auto finished = qScopeGuard([this] { installing_ = false; });
    // Each state is painted on the spot, whenever the event loop turns.
    Label2()->setText(QStringLiteral("Installing..."));
    Label2()->repaint();

    const QString directory = DirectoryPage::InstallDirectory(registry());
    SetupPage &setup = registry().form<SetupPage>(forms::Setup);
    const auto sources = setup.sources();
    QProgressBar *bar = ProgressBar1();
    QLabel *percent = Label3();
    // Written by the elevated helper when writingAllowed() started one.
    const installer::StepResults results = installSkin(
        directory, sources,
        [bar, percent](int value) {
            bar->setValue(value);
            bar->repaint();
            percent->setText(QString::number(value) + u'%');
            percent->repaint();
            letTheStepBeHeard();
        },
        setup.seen());
    // A retry replaces what this try put in place.
    setup.seen() += results;

    // Every item was tried, so the bar and the prompt read as finished
    // either way; only the status line tells how it went.
    const installer::InstallTally counts = installer::tally(results);
    const QString outcome = counts.failed == 0   ? completedCaption()
                            : counts.copied == 0 ? failedCaption()
                                                 : incompleteCaption();
    Label2()->setText(outcome);
    // A label whose text changes is not read out, nor is a new description
    // of the focused control (Orca with Qt 6.4): the outcome is announced.
    announce(window(), outcome);
    if (counts.failed == 0) {
        Label1()->setText(QStringLiteral("Press Next to continue"));
        return true;
    }
    // This program says what went wrong, and lets Next try again, rather
    // than report a failed copy as an installed skin.
    Label1()->setText(QStringLiteral("Press Next to try again"));
    showMessage(window(), installer::installFailureMessage(results), QStringLiteral("Error"),
                MessageIcon::Warning);
    return false;
}

void InstallPage::Command3_Click()
{
    if (installing_)
        return;
    showThenHide(forms::Welcome);
}

void InstallPage::Form_Unload()
{
    showThenHide(forms::Welcome);
}

} // namespace taltrove::pages
