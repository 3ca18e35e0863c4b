#include "setup.h"

#include "controls.h"
#include "directory.h"
#include "forms.h"
#include "page_registry.h"
#include "skin_installer.h"
#include "step_messages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace taltrove::pages {

using namespace shell;

namespace {
// Where each item's row sits, in twips: heading, field and "..." button.
struct Row {
    const char *label;
    int labelLeft;
    int labelWidth;
    const char *text;
    const char *button;
    int top;           // of the heading; the field and button sit 240 below
    int textTabIndex;
    int buttonTabIndex;
    int labelTabIndex;
};

constexpr std::array<Row, installer::SkinItemCount> Rows{{
    {"Label1", 3240, 2655, "Text1", "Command4", 120, 5, 4, 12},
    {"Label2", 3360, 2535, "Text2", "Command5", 840, 6, 7, 13},
    {"Label3", 3360, 1815, "Text3", "Command6", 1560, 8, 9, 14},
    {"Label4", 3240, 2295, "Text4", "Command7", 2280, 10, 11, 15},
}};
} // namespace

SetupPage::SetupPage(PageRegistry &registry)
    : WizardPage(registry, forms::Setup,
                 {.title = QStringLiteral("Taltrove - Setup"),
                  .minimizeBox = true,
                  .backEnabled = true,
                  .nextEnabled = true,
                  .backTabIndex = 1,
                  .nextTabIndex = 2,
                  .exitTabIndex = 3,
                  .frameTabIndex = 0})
{
}

QLineEdit *SetupPage::Text(int item)
{
    return control<QLineEdit>(Rows.at(item).text);
}

QCheckBox *SetupPage::Check1()
{
    return control<QCheckBox>("Check1");
}

std::array<QString, installer::SkinItemCount> SetupPage::sources()
{
    std::array<QString, installer::SkinItemCount> texts;
    for (int i = 0; i < installer::SkinItemCount; ++i)
        texts[i] = Text(i)->text();
    return texts;
}

void SetupPage::buildControls(PageWindow &window)
{
    cd = CommonDialog{};

    void (SetupPage::*const browseHandlers[])() = {&SetupPage::Command4_Click, &SetupPage::Command5_Click,
                                                   &SetupPage::Command6_Click, &SetupPage::Command7_Click};
    for (int i = 0; i < installer::SkinItemCount; ++i) {
        const Row &row = Rows[i];
        const QString &itemLabel = installer::skinItems()[i].label;
        auto *heading = makeLabel(&window, row.label, itemLabel, row.labelLeft, row.top,
                                  row.labelWidth, 255, row.labelTabIndex);
        auto *field = makeTextBox(&window, row.text, QString(), 2640, row.top + 240, 2895, 350,
                                  row.textTabIndex);
        heading->setBuddy(field); // a screen reader names the field by its heading
        auto *button = makeButton(&window, row.button, QStringLiteral("..."), 5640, row.top + 240, 615,
                                  350, row.buttonTabIndex);
        button->setAccessibleName(QStringLiteral("Browse for ") + itemLabel);
        connectHandler(button, &QPushButton::clicked, browseHandlers[i]);
    }
    makeCheckBox(&window, "Check1", QStringLiteral("Create Backup"), 2640, 3120, 1575, 375, 17);
    makeLabel(&window, "Label5", QStringLiteral("*NOTE* places left blank will not be changed"), 3240,
              3840, 2535, 495, 16);
}

void SetupPage::browse(int item)
{
    cd.Filter = installer::skinItems()[item].filter;
    cd.ShowOpen(window());
    // On a cancel FileName keeps the last name picked through any of the
    // four buttons (empty on a fresh window), and the field takes it all
    // the same.
    Text(item)->setText(cd.FileName);
}

void SetupPage::Command1_Click()
{
    showThenHide(forms::Directory);
}

void SetupPage::Command2_Click()
{
    const auto texts = sources();
    if (std::all_of(texts.begin(), texts.end(), [](const QString &t) { return t.isEmpty(); })) {
        showMessage(window(), QStringLiteral("You have nothing to install"), QStringLiteral("Error"),
                    MessageIcon::Information);
        return;
    }
    m_seen.clear();
    if (Check1()->isChecked()) {
        const QString directory = DirectoryPage::InstallDirectory(registry());
        if (!backUp(directory, texts))
            return;
    }
    showThenHide(forms::Install);
}

bool SetupPage::backUp(const QString &directory, const installer::Sources &texts)
{
    // Installing over a file whose backup failed would destroy the only
    // copy of the user's original, so such a failure stops here. A file
    // that is not about to be replaced is at no risk, and one that is not
    // there has nothing to lose: neither stops the install.
    const installer::StepResults results = installer::BackupCurrentSkin(directory, texts);
    if (installer::backupAllowsInstall(results, texts)) {
        m_seen = results;
        return true;
    }

    showMessage(window(), installer::backupRefusalMessage(results, texts, directory), QStringLiteral("Error"),
                MessageIcon::Warning);
    return false;
}

void SetupPage::Command3_Click()
{
    showThenHide(forms::Welcome);
}

void SetupPage::Form_Unload()
{
    showThenHide(forms::Welcome);
}

} // namespace taltrove::pages
