// What the pages look like: windows, texts, pictures and whether every text
// fits its box in the interface font.
#include "directory.h"
#include "forms.h"
#include "information.h"
#include "install.h"
#include "scratch_tree.h"
#include "startup.h"
#include "twips.h"
#include "wizard_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolTip>

using namespace taltrove;
using testing::Wizard;
using L = QStringList;

namespace {
using testing::paths::ToDone;

// Every window made, so that all of them can be inspected.
void loadAll(Wizard &wizard)
{
    // After walking to the Done page, calls window() on every registered page, so any page the
    // walk did not show is built too.
    wizard.run(ToDone);
    for (auto *page : wizard.registry.pages())
        page->window();
}

// Drops every ampersand, so "E&xit" is measured as "Exit".
QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// A caption broken into lines the way the platform the layouts were drawn
// for breaks it: only at blanks, each line as full as its width allows. A
// blank run goes with the word before it and does not count at a line's end.
QStringList linesAtBlanks(const QString &text, const QFont &font, int width)
{
    // The regular expression cuts the text into words that each carry their trailing blanks; only
    // the first word may also carry leading blanks. For "ab  cd" the words are "ab  " and "cd".
    const QFontMetricsF fm(font);
    QStringList words;
    const QRegularExpression word(QStringLiteral("^ *[^ ]+ *|[^ ]+ *"));
    for (auto it = word.globalMatch(text); it.hasNext();)
        words << it.next().captured();
    QStringList lines;
    QString line;
    for (const QString &w : words) {
        const QString longer = line + w;
        // A word is added when the line, without its trailing blanks, still fits. A word on an
        // empty line is always kept, so a word wider than the box sits alone on its line instead
        // of giving an empty one.
        if (!line.isEmpty() && fm.horizontalAdvance(QString(longer).remove(QRegularExpression(" +$"))) > width) {
            lines << line;
            line = w;
        } else {
            line = longer;
        }
    }
    lines << line;
    // Trailing blanks count for nothing at a line's end, so they are dropped from every line.
    for (QString &l : lines)
        l.remove(QRegularExpression(" +$"));
    return lines;
}
} // namespace

// Each check builds its own Wizard; most of them load every page first so that all windows can be
// inspected.
class TestLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void windows_data();
    void windows();
    void sharedFrame();
    void controls_data();
    void controls();
    void disclaimer();
    void doneTip();
    void pictures();
    void oneFontForEveryText();
    void everyTextFitsItsBox();
    void captionsBreakAtBlanksOnly();
    void longPathsFitTheScreen();
};

void TestLook::initTestCase()
{
    // ctest runs these checks a second time with fonts that lack Liberation
    // Sans, the font the layouts are drawn for: the machine must then indeed
    // lack it (and the copy the program carries must be the one in use).
    if (qEnvironmentVariableIsSet("TALTROVE_TEST_WITHOUT_LIBERATION"))
        QVERIFY(!QFontDatabase::families().contains("Liberation Sans"));
    // And a third time with Wine's Tahoma in sight (fonts-wine), hinted fully.
    if (qEnvironmentVariableIsSet("TALTROVE_TEST_WINE_TAHOMA"))
        QVERIFY2(QFontDatabase::families().contains("Tahoma"), "install fonts-wine");
    // Applied only after the font checks above, which look at the machine's own fonts.
    shell::applyLook();
}

void TestLook::cleanup()
{
    // Fails if any window outlives the test that made it.
    QCOMPARE(testing::leftoverWindows(), QStringList());
}

void TestLook::windows_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("minimize");

    // Titles are compared verbatim, including the double blank on the welcome page and the
    // trailing blank on the install page.
    QTest::newRow("welcome") << "skin" << "Taltrove  By - Quennard" << true;
    QTest::newRow("information") << "skin2" << "Taltrove - Information" << true;
    QTest::newRow("directory") << "skin3" << "Taltrove - Directory" << false;
    QTest::newRow("setup") << "skin4" << "Taltrove - Setup" << true;
    QTest::newRow("install") << "skin5" << "Taltrove - Install " << true;
    QTest::newRow("done") << "skin6" << "Taltrove - Done" << true;
}

// Every page is a fixed-size, top-level, non-modal window with no maximize button; only the
// directory page lacks a minimize button.
void TestLook::windows()
{
    QFETCH(QString, form);
    QFETCH(QString, title);
    QFETCH(bool, minimize);

    Wizard wizard;
    QWidget *w = wizard.window(form);
    QCOMPARE(w->objectName(), form);
    QCOMPARE(w->windowTitle(), title);
    QVERIFY(w->isWindow());
    QCOMPARE(w->parentWidget(), nullptr);
    const Qt::WindowFlags flags = w->windowFlags();
    QCOMPARE(bool(flags & Qt::WindowMinimizeButtonHint), minimize);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // The size is given in twips and converted with the same twipsRect used for the controls.
    QCOMPARE(w->size(), shell::twipsRect(0, 0, 6450, 5235).size());
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!w->windowIcon().isNull());
    QVERIFY(!w->isModal());

    // Centred on the screen when made.
    w->show();
    const QRect screen = w->screen()->availableGeometry();
    // A tolerance of one pixel allows for rounding when the difference in size is odd.
    QVERIFY(qAbs(w->frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(w->frameGeometry().center().y() - screen.center().y()) <= 1);
}

void TestLook::sharedFrame()
{
    Wizard wizard;
    loadAll(wizard);
    // The addir dialog is left out: these six forms share the banner, the separator frame and the
    // three page buttons.
    const QStringList wizardForms{"skin", "skin2", "skin3", "skin4", "skin5", "skin6"};
    for (const QString &form : wizardForms) {
        QWidget *w = wizard.window(form);
        auto *banner = w->findChild<QLabel *>("Image1");
        QVERIFY(banner);
        QCOMPARE(banner->geometry(), shell::twipsRect(120, 120, 2415, 4140));
        QVERIFY(banner->hasScaledContents());
        QVERIFY(!banner->pixmap().isNull());
        QCOMPARE(w->findChild<QFrame *>("Frame1")->geometry(), shell::twipsRect(120, 4320, 6255, 135));
        const QStringList captions{"< &Back", "&Next >", "E&xit"};
        for (int i = 0; i < 3; ++i) {
            auto *button = w->findChild<QPushButton *>(QString("Command%1").arg(i + 1));
            QCOMPARE(button->text(), captions[i]);
            // The buttons stand 1080 twips apart, with lefts at 2880, 3960 and 5040.
            QCOMPARE(button->geometry(), shell::twipsRect(2880 + 1080 * i, 4680, 1095, 375));
        }
        // Back is disabled only on the welcome page, and Next only on the Done page.
        QCOMPARE(w->findChild<QPushButton *>("Command1")->isEnabled(), form != "skin");
        QCOMPARE(w->findChild<QPushButton *>("Command2")->isEnabled(), form != "skin6");
    }
}

// Each page's own controls: what they say when the page is made, and
// where they sit, in twips as the layouts are drawn.
void TestLook::controls_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    // The QRect only carries four numbers in twips; it is converted to pixels in controls().
    QTest::addColumn<QRect>("twips"); // left, top, width, height
    QTest::addColumn<QString>("text");

    // Captions are compared verbatim, runs of blanks included, since linesAtBlanks treats blanks
    // as break points.
    QTest::newRow("welcome greeting") << "skin" << "Label1" << QRect(2520, 360, 3855, 495)
        << "      Welcome to the Taltrove     Created  By     Quennard";
    QTest::newRow("welcome site") << "skin" << "Label2" << QRect(3000, 1080, 3375, 495)
        << "Visit my site at https://quennard.example/";
    QTest::newRow("welcome warning") << "skin" << "Label3" << QRect(2760, 3480, 3495, 615)
        << "Before proceeding, please ensure that MSN Messenger is not running.";
    // The editor stores line breaks as single newlines, so the carriage returns are stripped from
    // the expected text.
    QTest::newRow("information disclaimer") << "skin2" << "Text1" << QRect(2640, 120, 3615, 3855)
        << QString(pages::InformationPage::disclaimer()).replace("\r\n", "\n");
    QTest::newRow("directory heading") << "skin3" << "Label1" << QRect(2880, 240, 3015, 495)
        << "Your Msn Messenger Skins will be installed to the following directory:";
    QTest::newRow("directory text") << "skin3" << "Text1" << QRect(2760, 720, 2895, 350)
        << "C:\\Program Files\\Messenger";
    QTest::newRow("directory browse") << "skin3" << "Command4" << QRect(5760, 720, 615, 350) << "...";
    QTest::newRow("directory hint") << "skin3" << "Label2" << QRect(3600, 3240, 2415, 375)
        << "Click 'Next' to continue";
    // The drive and folder lists and the pictures have no text to compare, so they expect an empty
    // one.
    QTest::newRow("dialog drives") << "addir" << "Drive1" << QRect(240, 120, 4335, 315) << "";
    QTest::newRow("dialog folders") << "addir" << "Dir1" << QRect(240, 480, 4335, 3465) << "";
    QTest::newRow("dialog ok") << "addir" << "Command1" << QRect(2040, 4080, 1095, 375) << "OK";
    QTest::newRow("dialog cancel") << "addir" << "Command2" << QRect(3240, 4080, 1095, 375) << "CANCEL";
    QTest::newRow("setup Label1") << "skin4" << "Label1" << QRect(3240, 120, 2655, 255) << "Buddy List Background";
    QTest::newRow("setup Text1") << "skin4" << "Text1" << QRect(2640, 360, 2895, 350) << "";
    QTest::newRow("setup Command4") << "skin4" << "Command4" << QRect(5640, 360, 615, 350) << "...";
    QTest::newRow("setup Label2") << "skin4" << "Label2" << QRect(3360, 840, 2535, 255) << "New Email Sound";
    QTest::newRow("setup Text2") << "skin4" << "Text2" << QRect(2640, 1080, 2895, 350) << "";
    QTest::newRow("setup Command5") << "skin4" << "Command5" << QRect(5640, 1080, 615, 350) << "...";
    QTest::newRow("setup Label3") << "skin4" << "Label3" << QRect(3360, 1560, 1815, 255) << "Buddy Online Sound";
    QTest::newRow("setup Text3") << "skin4" << "Text3" << QRect(2640, 1800, 2895, 350) << "";
    QTest::newRow("setup Command6") << "skin4" << "Command6" << QRect(5640, 1800, 615, 350) << "...";
    QTest::newRow("setup Label4") << "skin4" << "Label4" << QRect(3240, 2280, 2295, 255) << "Instant Message Sound";
    QTest::newRow("setup Text4") << "skin4" << "Text4" << QRect(2640, 2520, 2895, 350) << "";
    QTest::newRow("setup Command7") << "skin4" << "Command7" << QRect(5640, 2520, 615, 350) << "...";
    QTest::newRow("setup Check1") << "skin4" << "Check1" << QRect(2640, 3120, 1575, 375) << "Create Backup";
    QTest::newRow("setup Label5") << "skin4" << "Label5" << QRect(3240, 3840, 2535, 495)
        << "*NOTE* places left blank will not be changed";
    QTest::newRow("install Label2") << "skin5" << "Label2" << QRect(2880, 360, 1695, 255) << "Ready to install...";
    QTest::newRow("install ProgressBar1") << "skin5" << "ProgressBar1" << QRect(2760, 720, 3375, 375) << "";
    QTest::newRow("install Label3") << "skin5" << "Label3" << QRect(2880, 1200, 1215, 255) << "";
    QTest::newRow("install Label1") << "skin5" << "Label1" << QRect(2760, 3720, 3375, 375)
        << "Press Next to install...";
    QTest::newRow("done picture") << "skin6" << "Image2" << QRect(3120, 240, 600, 600) << "";
    QTest::newRow("done name") << "skin6" << "Label2" << QRect(3960, 360, 1815, 495) << "Taltrove";
    QTest::newRow("done credits") << "skin6" << "Label1" << QRect(3000, 1320, 3135, 855)
        << "This program was created by Quennard. Pleae vote for my site at https://quennard.example/";
    QTest::newRow("done invitation") << "skin6" << "Label3" << QRect(3000, 3960, 3375, 495)
        << "Open MSN and check out your new SKIN!";
}

void TestLook::controls()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QRect, twips);
    QFETCH(QString, text);

    Wizard wizard;
    // QVERIFY2 names the control when the lookup fails; textOf reads the text from whatever kind
    // of widget this is.
    auto *widget = wizard.window(form)->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    QCOMPARE(testing::textOf(widget), text);
    QCOMPARE(widget->geometry(), shell::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
}

// The Done page's tip on where the saved files are: a few lines of a
// readable width, however wide the screen (tst_look_wide_screen runs it on
// one of 1280 x 1024, where a plain tip is one long line), naming the
// folder with the platform's separator.
void TestLook::doneTip()
{
    Wizard wizard;
    wizard.run(ToDone);
    auto *look = wizard.control<QLabel>(forms::Done, "Label3");
    // A ToolTip help event at the label's centre is sent directly, as a hover would send it, so no
    // real mouse movement is needed.
    QHelpEvent hover(QEvent::ToolTip, look->rect().center(), look->mapToGlobal(look->rect().center()));
    QCoreApplication::sendEvent(look, &hover);
    QVERIFY(QToolTip::isVisible());
    const QString text = QToolTip::text();
#ifdef Q_OS_WIN
    QVERIFY2(text.contains("Backup\\Original"), qPrintable(text));
#else
    QVERIFY2(text.contains("Backup/Original") && !text.contains(u'\\'), qPrintable(text));
#endif
    // The tip window is found among the top-level widgets by the object name Qt gives its tooltip
    // label.
    QWidget *tip = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            tip = widget;
    }
    QVERIFY(tip);
    const QFontMetrics metrics(tip->font());
    // Some 80 characters a line at most, as long prose reads best.
    QVERIFY2(tip->width() <= 80 * metrics.averageCharWidth(),
             qPrintable(QStringLiteral("%1 pixels wide on a screen of %2")
                            .arg(tip->width())
                            .arg(tip->screen()->geometry().width())));
    // At least three lines high, so the tip wrapped instead of staying on one wide line.
    QVERIFY(tip->height() >= 3 * metrics.lineSpacing());
    QToolTip::hideText(); // after a short delay
    // Polls until the tip has gone, because hiding it takes a moment.
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestLook::disclaimer()
{
    // Most lines end with a blank before the CRLF, and the expected text keeps those blanks
    // exactly.
    const QString expected = "=============================\r\n"
                             "ATTENTION! PLEASE READ THIS\r\n"
                             "=============================\r\n"
                             "\r\n"
                             "I am NOT responsible for any \r\n"
                             "damage caused by the \r\n"
                             "usage of the Taltrove. \r\n"
                             "Please consider making a \r\n"
                             "backup of your \r\n"
                             "current version of MSN Messenger \r\n"
                             "first.\r\n"
                             "If you have any problems please contact \r\n"
                             "me at quennard@example.org\r\n";
    // The raw text keeps CRLF line breaks; only the editor's copy uses plain newlines.
    QCOMPARE(pages::InformationPage::disclaimer(), expected);

    Wizard wizard;
    auto *text = wizard.control<QPlainTextEdit>(forms::Information, "Text1");
    QCOMPARE(text->toPlainText(), QString(expected).replace("\r\n", "\n"));
    // The text ends with a line break, so there is an empty line to move to.
    QCOMPARE(text->blockCount(), 14);
    // The disclaimer can be edited (the keyboard tests type into it); its vertical scroll bar is
    // always shown and it has no horizontal one.
    QVERIFY(!text->isReadOnly());
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestLook::pictures()
{
    // The banner must be decoded as JPEG, 247 by 466 pixels and in colour.
    QImageReader banner(":/taltrove/banner.jpg");
    QCOMPARE(banner.format(), QByteArray("jpeg"));
    const QImage bannerImage = banner.read();
    QCOMPARE(bannerImage.size(), QSize(247, 466));
    QVERIFY(!bannerImage.isGrayscale());

    const QImage icon(":/taltrove/icon.png");
    QCOMPARE(icon.size(), QSize(32, 32));
    // The icon is an 8-bit indexed image, and the Done picture has at most 16 colours.
    QCOMPARE(icon.format(), QImage::Format_Indexed8);
    QVERIFY(icon.colorCount() <= 256);

    const QImage done(":/taltrove/done.png");
    QCOMPARE(done.size(), QSize(32, 32));
    QVERIFY(done.colorCount() > 0 && done.colorCount() <= 16);

    Wizard wizard;
    auto *picture = wizard.control<QLabel>(forms::Done, "Image2");
    QVERIFY(picture->hasScaledContents());
    QVERIFY(!picture->pixmap().isNull());
}

void TestLook::oneFontForEveryText()
{
    Wizard wizard;
    loadAll(wizard);
    // The application font must be the interface font, and every child widget of every page must
    // use that same font.
    const QFont font = QApplication::font();
    QCOMPARE(font, shell::interfaceFont());
    // In the run without the named font installed, the font still resolves to it, so the program's
    // own copy is the one in use.
    if (qEnvironmentVariableIsSet("TALTROVE_TEST_WITHOUT_LIBERATION"))
        QCOMPARE(QFontInfo(font).family(), QString("Liberation Sans"));
    for (auto *page : wizard.registry.pages()) {
        for (auto *w : page->window()->findChildren<QWidget *>())
            QVERIFY2(w->font() == font, qPrintable(page->formName() + ":" + w->objectName()));
    }
}

void TestLook::everyTextFitsItsBox()
{
    // Measured as drawn, broken at blanks (see captionsBreakAtBlanksOnly).
    const auto fits = [](QLabel *label, const QString &where) {
        const QFontMetrics fm(label->font());
        const QString lines = linesAtBlanks(label->text(), label->font(), label->width()).join(u'\n');
        // The lines are broken beforehand by linesAtBlanks; the 10000-pixel-tall rectangle leaves
        // the height free, so it can be checked against the label's. The width check catches a
        // single word wider than the label, which linesAtBlanks never splits.
        const QRect needed = fm.boundingRect(QRect(0, 0, label->width(), 10000),
                                             int(label->alignment()) | Qt::TextWordWrap, lines);
        if (needed.width() > label->width())
            return where + " is too narrow for \"" + label->text() + "\"";
        if (needed.height() > label->height())
            return where + " clips the last line of \"" + label->text() + "\"";
        return QString();
    };

    Wizard wizard;
    loadAll(wizard);
    // The Install page's status line with each text it can take, not only
    // the one the walk left there.
    auto *status = wizard.control<QLabel>(forms::Install, "Label2");
    // Every caption the status line can take is tried, including the install page's completed,
    // incomplete and failed captions.
    for (const QString &caption : {QString("Ready to install..."), QString("Installing..."),
                                   pages::InstallPage::completedCaption(), pages::InstallPage::incompleteCaption(),
                                   pages::InstallPage::failedCaption()}) {
        status->setText(caption);
        const QString failure = fits(status, "skin5:Label2");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    for (auto *page : wizard.registry.pages()) {
        QWidget *window = page->window();
        for (auto *label : window->findChildren<QLabel *>()) {
            // Labels without text, such as pictures and an idle status line, are skipped.
            if (label->text().isEmpty())
                continue;
            const QString failure = fits(label, page->formName() + ":" + label->objectName());
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        for (auto *button : window->findChildren<QAbstractButton *>()) {
            const QFontMetrics fm(button->font());
            const QString text = withoutMnemonic(button->text());
            int needed = fm.horizontalAdvance(text);
            // A check box needs its indicator and the gap to the label beside the text; a push
            // button needs the style's button margin, once in total, half on each side.
            if (qobject_cast<QCheckBox *>(button)) {
                needed += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
                          + button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
            } else {
                needed += 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) / 2;
            }
            const QString where = page->formName() + ":" + button->objectName();
            QVERIFY2(needed <= button->width(), qPrintable(where + " is too narrow"));
            // One line of the font must fit the button's height.
            QVERIFY2(fm.height() <= button->height(), qPrintable(where + " is too low"));
        }
    }
}

// Every caption is drawn broken at blanks only: what a label shows is what
// a label shows with those lines given as they are, so that an address
// moves to the next line whole.
void TestLook::captionsBreakAtBlanksOnly()
{
    Wizard wizard;
    loadAll(wizard);
    for (auto *page : wizard.registry.pages()) {
        for (auto *label : page->window()->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue;
            // The reference label gets the pre-broken lines as plain text with the same font,
            // alignment and size; contentsRect excludes margins and frame, so the lines are broken
            // at the width the text really has.
            QLabel byHand(linesAtBlanks(label->text(), label->font(), label->contentsRect().width()).join(u'\n'));
            byHand.setTextFormat(Qt::PlainText);
            byHand.setWordWrap(true);
            byHand.setAlignment(label->alignment());
            byHand.setFont(label->font());
            byHand.setFixedSize(label->size());
            const QString where = page->formName() + ":" + label->objectName();
            // Both pictures are converted to one format so that the comparison looks only at the
            // pixels.
            const auto picture = [](QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); };
            QVERIFY2(picture(label) == picture(&byHand), qPrintable(where));
        }
    }
}

// Four failures with very long paths still make a message box whose OK
// button is on the screen.
void TestLook::longPathsFitTheScreen()
{
    testing::ScratchTree scratch;
    // Twelve long folder names deep, with every skin field pointing below that folder, make every
    // line of the failure message long.
    QString deep = scratch.root();
    for (int i = 0; i < 12; ++i)
        deep += "/a-folder-with-a-rather-long-name-" + QString::number(i);
    L fields;
    for (const QString &name : testing::SkinFileNames)
        fields << deep + "/" + name;
    Wizard wizard;
    wizard.run(testing::paths::toSetupNext(deep, fields, false) + L{"skin5:Command2"});
    // The fixture collects the message instead of showing it, so a real box with the same title
    // and text is built below.
    QCOMPARE(wizard.messages.size(), 1);

    // A box like the one the platform layer shows.
    QMessageBox box(QMessageBox::Warning, wizard.messages.first().title, wizard.messages.first().text);
    // The box's preferred size must fit the primary screen's available area in both directions.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(box.sizeHint().height() <= screen.height(),
             qPrintable(QString("%1 px high on a %2 px screen").arg(box.sizeHint().height()).arg(screen.height())));
    QVERIFY2(box.sizeHint().width() <= screen.width(), qPrintable(QString::number(box.sizeHint().width())));
}

// QTEST_MAIN makes the application object and runs every private slot in declaration order.
QTEST_MAIN(TestLook)
#include "tst_look.moc"
