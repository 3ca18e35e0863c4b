#include "setup.h"

#include "controls.h"
#include "directory.h"
#include "forms.h"
#include "page_registry.h"
#include "skin_installer.h"
#include "skin_match.h"
#include "skin_source.h"
#include "step_report.h"
#include "step_messages.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolTip>
#include <QUrl>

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

// A bigger file is no contact list picture; reading it for a tooltip would
// only stall the page.
constexpr qint64 MaxPictureBytes = 16 << 20;
constexpr int TipSide = 200; // pixels the tooltip's picture fits in

// The local files and folders a drag carries, as the file dialog writes a
// path. A web address or other data is not for this page, nor is a name
// whose bytes were not valid text: decoded, it would name another file.
QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (!path.isEmpty() && !path.contains(QChar::ReplacementCharacter))
            paths << QDir::toNativeSeparators(path);
    }
    return paths;
}

// Takes a drop as a copy, or else as a link: the page only notes a path.
// Never as a move, after which the source would delete the user's file.
bool acceptWithoutMove(QDropEvent *event)
{
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions().testFlag(action)) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

// A reason from the file layer without its leading "Cannot read "...": ",
// in lower case, to follow "cannot be read:".
QString readFailure(const QString &reason, const QString &text)
{
    QString why = reason;
    const QString prefix = QStringLiteral("Cannot read \"%1\": ").arg(installer::displayPath(text));
    if (why.startsWith(prefix))
        why = why.mid(prefix.size());
    if (why.size() >= 2 && why[0].isUpper() && why[1].isLower())
        why[0] = why[0].toLower();
    return why;
}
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
        button->setAcceptDrops(true);
        field->installEventFilter(this);
        button->installEventFilter(this);
    }
    window.setAcceptDrops(true);
    window.installEventFilter(this);
    makeCheckBox(&window, "Check1", QStringLiteral("Create Backup"), 2640, 3120, 1575, 375, 17);
    makeLabel(&window, "Label5", QStringLiteral("*NOTE* places left blank will not be changed"), 3240,
              3840, 2535, 495, 16);
}

int SetupPage::itemOf(const QObject *watched)
{
    for (int i = 0; i < installer::SkinItemCount; ++i) {
        if (watched == Text(i) || watched == control<QPushButton>(Rows[i].button))
            return i;
    }
    return -1;
}

bool SetupPage::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = localPaths(drop->mimeData());
        if (paths.isEmpty()) {
            // Text dragged onto a box is typed into it, as ever.
            if (qobject_cast<QLineEdit *>(watched))
                return false;
            drop->ignore();
            return true;
        }
        if (!acceptWithoutMove(drop) || event->type() != QEvent::Drop)
            return true;
        // One file on a box or its button is for that box; a folder, an
        // archive (a skin as it comes) or several files are for the whole
        // page, wherever they land.
        const int item = itemOf(watched);
        if (item >= 0 && paths.size() == 1 && !QFileInfo(paths.front()).isDir()
            && !installer::archiveSkins(paths.front()).isArchive)
            Text(item)->setText(paths.front());
        else
            dropOnPage(paths);
        return true;
    }
    case QEvent::ToolTip:
        if (watched == Text(0)) {
            showPictureTip(static_cast<QHelpEvent *>(event)->globalPos());
            return true;
        }
        break;
    case QEvent::KeyPress:
        // Ctrl+F1 shows the focused control's tooltip, as on the desktops
        // that have such a key.
        if (watched == Text(0)) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::ControlModifier) {
                showPictureTip(Text(0)->mapToGlobal(QPoint(0, Text(0)->height())));
                return true;
            }
        }
        break;
    default:
        break;
    }
    return WizardPage::eventFilter(watched, event);
}

void SetupPage::dropOnPage(const QStringList &paths)
{
    QList<installer::SkinCandidate> candidates;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            candidates += installer::skinFolderFiles(path).files;
            continue;
        }
        const installer::ArchiveSkins skins = installer::archiveSkins(path);
        if (!skins.isArchive) {
            candidates << installer::SkinCandidate{path, info.fileName()};
        } else if (!skins.result.ok) {
            showMessage(window(), installer::escapedForLine(skins.result.reason), QStringLiteral("Error"),
                        MessageIcon::Warning);
            return;
        } else if (skins.folders.size() == 1) {
            candidates += skins.candidates.front();
        } else if (skins.folders.size() > 1) {
            // Nothing is guessed: the user says which skin.
            QStringList shown;
            for (const QString &folder : skins.folders)
                shown << (folder.isEmpty() ? QStringLiteral("(the archive's top folder)")
                                           : installer::escapedForLine(folder));
            const std::optional<int> chosen = chooseItem(
                window(), QStringLiteral("Taltrove - Setup"),
                QStringLiteral("%1 holds more than one skin. Which one do you want?").arg(info.fileName()), shown);
            if (!chosen)
                return;
            candidates += skins.candidates[*chosen];
        }
    }
    const installer::SkinFiles found = installer::matchSkinFiles(candidates);
    bool filled = false;
    for (int i = 0; i < installer::SkinItemCount; ++i) {
        if (!found[i].isEmpty()) {
            Text(i)->setText(found[i]);
            filled = true;
        }
    }
    if (!filled)
        showMessage(window(),
                    QStringLiteral("Nothing that was dropped is a skin file. Looked for %1.")
                        .arg(installer::skinFilesLookedFor()),
                    QStringLiteral("Error"), MessageIcon::Information);
}

void SetupPage::showPictureTip(const QPoint &where)
{
    QLineEdit *box = Text(0);
    const QString tip = pictureTip(box->text());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(where, tip, box);
}

QString SetupPage::pictureTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    const installer::SplitPath split = installer::splitPath(text);
    const QString name = split.name.isEmpty() ? text : split.name;

    installer::FsResult result;
    QByteArray content;
    {
        const installer::InputFile file = installer::openSource(text, &result);
        if (result.ok)
            content = file.read(MaxPictureBytes + 1, &result);
    } // closed here, before the picture is even looked at
    if (!result.ok)
        return QStringLiteral("%1 cannot be read: %2").arg(name, readFailure(result.reason, text));
    if (content.size() > MaxPictureBytes)
        return QStringLiteral("%1 cannot be read: it is larger than %2 MB").arg(name).arg(MaxPictureBytes >> 20);

    // The messenger shows a GIF, whatever the name says; the content tells.
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format != "gif") {
        const QString found = format.isEmpty() ? QStringLiteral("is not a GIF")
                                               : QStringLiteral("is a %1").arg(QString::fromLatin1(format.toUpper()));
        return QStringLiteral("%1 is not a picture: its content %2").arg(name, found);
    }
    buffer.seek(0);
    QImageReader reader(&buffer, "gif");
    const QImage image = reader.read();
    if (image.isNull())
        return QStringLiteral("%1 is not a picture: %2").arg(name, readFailure(reader.errorString(), text));

    QImage shown = image;
    if (image.width() > TipSide || image.height() > TipSide)
        shown = image.scaled(TipSide, TipSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    shown.save(&pngBuffer, "PNG");
    return QStringLiteral("<p><img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\"></p>"
                          "<p>%4 x %5 pixels</p>")
        .arg(QString::fromLatin1(png.toBase64()))
        .arg(shown.width())
        .arg(shown.height())
        .arg(image.width())
        .arg(image.height());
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
