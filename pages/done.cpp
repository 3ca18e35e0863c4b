#include "done.h"

#include "author.h"
#include "controls.h"
#include "forms.h"
#include "page_registry.h"
#include "twips.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>

namespace taltrove::pages {

using namespace shell;

namespace {
// `text` broken at blanks into lines of at most `columns` characters (a
// longer word has a line of its own), a width that reads easily.
QString linesOf(const QString &text, int columns)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > columns) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(u'\n');
}
} // namespace

DonePage::DonePage(PageRegistry &registry)
    : WizardPage(registry, forms::Done,
                 {.title = QStringLiteral("Taltrove - Done"),
                  .minimizeBox = true,
                  .backEnabled = true,
                  .nextEnabled = false,
                  .backTabIndex = 1,
                  .nextTabIndex = 2,
                  .exitTabIndex = 3,
                  .frameTabIndex = 0})
{
}

void DonePage::buildControls(PageWindow &window)
{
    auto *picture = new QLabel(&window);
    picture->setObjectName(QStringLiteral("Image2"));
    picture->setPixmap(QPixmap(QStringLiteral(":/taltrove/done.png")));
    picture->setScaledContents(true);
    picture->setAccessibleName(QStringLiteral("Check mark"));
    placeInTwips(picture, 3120, 240, 600, 600);

    makeLabel(&window, "Label2", QStringLiteral("Taltrove"), 3960, 360, 1815, 495, 5);
    makeLabel(&window, "Label1",
              QStringLiteral("This program was created by Quennard. Pleae vote for my site at ")
                  + AuthorSite,
              3000, 1320, 3135, 855, 4);
    QLabel *look = makeLabel(&window, "Label3", QStringLiteral("Open MSN and check out your new SKIN!"), 3000,
                             3960, 3375, 495, 6);
    // Where the way back is, for whoever looks for it, without a word or a
    // place on the page changed. Broken into lines of its own: a tip is
    // otherwise one line as wide as the screen allows.
    look->setToolTip(linesOf(
        QStringLiteral("The files replaced with Create Backup ticked are in the Backup folder inside the "
                       "messenger's folder. The first copy ever saved of each, normally the messenger's own, "
                       "is kept in %1 once a later backup replaces it.")
            .arg(QDir::toNativeSeparators(QStringLiteral("Backup/Original"))),
        60));
}

void DonePage::Command1_Click()
{
    // The Done page stays on screen beside the Directory page.
    registry().show(forms::Directory);
}

void DonePage::Command3_Click()
{
    registry().endProgram();
}

void DonePage::Form_Unload()
{
    showThenHide(forms::Welcome);
}

} // namespace taltrove::pages
