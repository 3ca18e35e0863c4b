// What the pages look like: windows, texts, pictures and whether every text
// fits its box in the interface font.
#include "directory.h"
#include "forms.h"
#include "information.h"
#include "install.h"
#include "startup.h"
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

using namespace taltrove;
using testing::Wizard;
using L = QStringList;

namespace {
using testing::paths::ToDone;

// Every window made, so that all of them can be inspected.
void loadAll(Wizard &wizard)
{
    wizard.run(ToDone);
    for (auto *page : wizard.registry.pages())
        page->window();
}

QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// A caption broken into lines the way the platform the layouts were drawn
// for breaks it: only at blanks, each line as full as its width allows. A
// blank run goes with the word before it and does not count at a line's end.
QStringList linesAtBlanks(const QString &text, const QFont &font, int width)
{
    const QFontMetricsF fm(font);
    QStringList words;
    const QRegularExpression word(QStringLiteral("^ *[^ ]+ *|[^ ]+ *"));
    for (auto it = word.globalMatch(text); it.hasNext();)
        words << it.next().captured();
    QStringList lines;
    QString line;
    for (const QString &w : words) {
        const QString longer = line + w;
        if (!line.isEmpty() && fm.horizontalAdvance(QString(longer).remove(QRegularExpression(" +$"))) > width) {
            lines << line;
            line = w;
        } else {
            line = longer;
        }
    }
    lines << line;
    for (QString &l : lines)
        l.remove(QRegularExpression(" +$"));
    return lines;
}
} // namespace

class TestLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void windows_data();
    void windows();
    void sharedFrame();
    void texts_data();
    void texts();
    void disclaimer();
    void pictures();
    void oneFontForEveryText();
    void everyTextFitsItsBox();
    void captionsBreakAtBlanksOnly();
};

void TestLook::initTestCase()
{
    // ctest runs these checks a second time with fonts that lack Liberation
    // Sans, the font the layouts are drawn for: the machine must then indeed
    // lack it (and the copy the program carries must be the one in use).
    if (qEnvironmentVariableIsSet("TALTROVE_TEST_WITHOUT_LIBERATION"))
        QVERIFY(!QFontDatabase::families().contains("Liberation Sans"));
    shell::applyLook();
}

void TestLook::cleanup()
{
    QCOMPARE(testing::leftoverWindows(), QStringList());
}

void TestLook::windows_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("minimize");

    QTest::newRow("welcome") << "skin" << "Taltrove  By - Quennard" << true;
    QTest::newRow("information") << "skin2" << "Taltrove - Information" << true;
    QTest::newRow("directory") << "skin3" << "Taltrove - Directory" << false;
    QTest::newRow("setup") << "skin4" << "Taltrove - Setup" << true;
    QTest::newRow("install") << "skin5" << "Taltrove - Install " << true;
    QTest::newRow("done") << "skin6" << "Taltrove - Done" << true;
}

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
    QCOMPARE(w->size(), QSize(430, 349));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!w->windowIcon().isNull());
    QVERIFY(!w->isModal());

    // Centred on the screen when made.
    w->show();
    const QRect screen = w->screen()->availableGeometry();
    QVERIFY(qAbs(w->frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(w->frameGeometry().center().y() - screen.center().y()) <= 1);
}

void TestLook::sharedFrame()
{
    Wizard wizard;
    loadAll(wizard);
    const QStringList wizardForms{"skin", "skin2", "skin3", "skin4", "skin5", "skin6"};
    for (const QString &form : wizardForms) {
        QWidget *w = wizard.window(form);
        auto *banner = w->findChild<QLabel *>("Image1");
        QVERIFY(banner);
        QCOMPARE(banner->geometry(), QRect(8, 8, 161, 276));
        QVERIFY(banner->hasScaledContents());
        QVERIFY(!banner->pixmap().isNull());
        QCOMPARE(w->findChild<QFrame *>("Frame1")->geometry(), QRect(8, 288, 417, 9));
        const QStringList captions{"< &Back", "&Next >", "E&xit"};
        for (int i = 0; i < 3; ++i) {
            auto *button = w->findChild<QPushButton *>(QString("Command%1").arg(i + 1));
            QCOMPARE(button->text(), captions[i]);
            QCOMPARE(button->geometry(), QRect(192 + 72 * i, 312, 73, 25));
        }
        QCOMPARE(w->findChild<QPushButton *>("Command1")->isEnabled(), form != "skin");
        QCOMPARE(w->findChild<QPushButton *>("Command2")->isEnabled(), form != "skin6");
    }
}

void TestLook::texts_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");

    QTest::newRow("welcome greeting") << "skin" << "Label1"
        << "      Welcome to the Taltrove     Created  By     Quennard";
    QTest::newRow("welcome site") << "skin" << "Label2" << "Visit my site at https://quennard.example/";
    QTest::newRow("welcome warning") << "skin" << "Label3"
        << "Before proceeding, please ensure that MSN Messenger is not running.";
    QTest::newRow("directory heading") << "skin3" << "Label1"
        << "Your Msn Messenger Skins will be installed to the following directory:";
    QTest::newRow("directory default") << "skin3" << "Text1" << "C:\\Program Files\\Messenger";
    QTest::newRow("directory browse") << "skin3" << "Command4" << "...";
    QTest::newRow("directory hint") << "skin3" << "Label2" << "Click 'Next' to continue";
    QTest::newRow("done name") << "skin6" << "Label2" << "Taltrove";
    QTest::newRow("done credits") << "skin6" << "Label1"
        << "This program was created by Quennard. Pleae vote for my site at https://quennard.example/";
    QTest::newRow("done invitation") << "skin6" << "Label3" << "Open MSN and check out your new SKIN!";
}

void TestLook::texts()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QString, text);

    Wizard wizard;
    QObject *c = wizard.window(form)->findChild<QObject *>(control);
    QVERIFY2(c, qPrintable(control));
    QCOMPARE(testing::textOf(c), text);
}

void TestLook::disclaimer()
{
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
    QCOMPARE(pages::InformationPage::disclaimer(), expected);

    Wizard wizard;
    auto *text = wizard.control<QPlainTextEdit>(forms::Information, "Text1");
    QCOMPARE(text->toPlainText(), QString(expected).replace("\r\n", "\n"));
    // The text ends with a line break, so there is an empty line to move to.
    QCOMPARE(text->blockCount(), 14);
    QVERIFY(!text->isReadOnly());
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestLook::pictures()
{
    QImageReader banner(":/taltrove/banner.jpg");
    QCOMPARE(banner.format(), QByteArray("jpeg"));
    const QImage bannerImage = banner.read();
    QCOMPARE(bannerImage.size(), QSize(247, 466));
    QVERIFY(!bannerImage.isGrayscale());

    const QImage icon(":/taltrove/icon.png");
    QCOMPARE(icon.size(), QSize(32, 32));
    QCOMPARE(icon.format(), QImage::Format_Indexed8);
    QVERIFY(icon.colorCount() <= 256);

    const QImage done(":/taltrove/done.png");
    QCOMPARE(done.size(), QSize(32, 32));
    QVERIFY(done.colorCount() > 0 && done.colorCount() <= 16);

    Wizard wizard;
    auto *picture = wizard.control<QLabel>(forms::Done, "Image2");
    QCOMPARE(picture->geometry(), QRect(208, 16, 40, 40));
    QVERIFY(picture->hasScaledContents());
    QVERIFY(!picture->pixmap().isNull());
}

void TestLook::oneFontForEveryText()
{
    Wizard wizard;
    loadAll(wizard);
    const QFont font = QApplication::font();
    QCOMPARE(font, shell::interfaceFont());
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
            if (label->text().isEmpty())
                continue;
            const QString failure = fits(label, page->formName() + ":" + label->objectName());
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        for (auto *button : window->findChildren<QAbstractButton *>()) {
            const QFontMetrics fm(button->font());
            const QString text = withoutMnemonic(button->text());
            int needed = fm.horizontalAdvance(text);
            if (qobject_cast<QCheckBox *>(button)) {
                needed += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
                          + button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
            } else {
                needed += 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) / 2;
            }
            const QString where = page->formName() + ":" + button->objectName();
            QVERIFY2(needed <= button->width(), qPrintable(where + " is too narrow"));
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
            QLabel byHand(linesAtBlanks(label->text(), label->font(), label->contentsRect().width()).join(u'\n'));
            byHand.setTextFormat(Qt::PlainText);
            byHand.setWordWrap(true);
            byHand.setAlignment(label->alignment());
            byHand.setFont(label->font());
            byHand.setFixedSize(label->size());
            const QString where = page->formName() + ":" + label->objectName();
            const auto picture = [](QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); };
            QVERIFY2(picture(label) == picture(&byHand), qPrintable(where));
        }
    }
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
