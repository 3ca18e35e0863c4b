/*
 * Builds the shell's controls placed in twips, and gives Caption its wrapping at blanks only. Each
 * make* builder creates a control, names it, places it with placeInTwips and sets its tab index
 * through tabIndex, which does nothing for an index below zero. Caption::paintEvent leaves text to
 * QLabel unless Qt would break it inside a word; then captionLines lays out the lines, and the
 * result is drawn joined by newlines.
 */
#include "controls.h"

#include "page.h"
#include "twips.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextBoundaryFinder>

namespace taltrove::shell {

namespace {
void tabIndex(QWidget *control, int index)
{
    if (index >= 0)
        Page::setTabIndex(control, index);
}

template <typename T>
T *named(T *control, const char *name)
{
    control->setObjectName(QLatin1String(name));
    return control;
}
} // namespace

namespace {
// Whether Qt would break a line of this text between two characters that
// are not blanks, as after the "//" of an address.
bool mayBreakInsideAWord(const QString &text)
{
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    // A boundary at 0 or at the end has no character on one side and ends the loop; toNextBoundary
    // gives -1 when there are no more, which also fails at > 0.
    for (qsizetype at = lines.toNextBoundary(); at > 0 && at < text.size(); at = lines.toNextBoundary()) {
        if (!text.at(at - 1).isSpace() && !text.at(at).isSpace())
            return true;
    }
    return false;
}

QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}
} // namespace

QStringList captionLines(const QString &text, const QFont &font, int width)
{
    const QFontMetricsF fm(font);
    QStringList lines;
    QString line;
    for (qsizetype from = 0; from < text.size();) {
        qsizetype end = from;
        // Only the first word takes leading blanks; after that, every run of blanks has already
        // been taken by the word before it.
        if (from == 0) {
            while (end < text.size() && text.at(end) == u' ')
                ++end; // leading blanks go with the first word
        }
        while (end < text.size() && text.at(end) != u' ')
            ++end;
        // The blanks after a word join it, so a line never starts with a blank unless the text
        // does.
        while (end < text.size() && text.at(end) == u' ')
            ++end;
        const QString word = text.mid(from, end - from);
        // Measured without its trailing blanks, so "ab " + "cd " fits when "ab cd" fits. A line
        // still empty always takes the word, so a word wider than the width stands alone rather
        // than leaving an empty line before it.
        if (!line.isEmpty() && fm.horizontalAdvance(withoutTrailingBlanks(line + word)) > width) {
            lines << withoutTrailingBlanks(line);
            line = word;
        } else {
            line += word;
        }
        from = end;
    }
    // The last line is always added, so empty text gives one empty line.
    lines << withoutTrailingBlanks(line);
    return lines;
}

void Caption::paintEvent(QPaintEvent *event)
{
    // Text that Qt wraps at blanks anyway is left to QLabel.
    if (!wordWrap() || textFormat() != Qt::PlainText || !mayBreakInsideAWord(text())) {
        QLabel::paintEvent(event);
        return;
    }
    // Drawn as QLabel draws plain text, with the line breaks given.
    const int m = margin();
    // The same box QLabel draws in: the contents rectangle less the margin on all four sides.
    const QRect box = contentsRect().adjusted(m, m, -m, -m);
    const QString shown = captionLines(text(), font(), box.width()).join(u'\n');
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    // Alignment is mirrored for right-to-left layouts, and the text's own direction is forced, so
    // joined lines are not reordered by the widget's direction.
    const int flags = int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextWordWrap
        | (shown.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    style()->drawItemText(&painter, box, flags, option.palette, isEnabled(), shown, foregroundRole());
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, int left, int top,
                  int width, int height, int tabIndex_, Qt::Alignment alignment)
{
    auto *label = named(new Caption(caption, parent), name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment | Qt::AlignTop);
    placeInTwips(label, left, top, width, height);
    tabIndex(label, tabIndex_);
    return label;
}

QLineEdit *makeTextBox(QWidget *parent, const char *name, const QString &text, int left, int top,
                       int width, int height, int tabIndex_)
{
    auto *edit = named(new QLineEdit(text, parent), name);
    edit->setMaxLength(32767 * 64); // effectively unlimited; QLineEdit's default is 32767
    placeInTwips(edit, left, top, width, height);
    tabIndex(edit, tabIndex_);
    return edit;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, int left, int top,
                        int width, int height, int tabIndex_)
{
    auto *button = named(new QPushButton(caption, parent), name);
    placeInTwips(button, left, top, width, height);
    tabIndex(button, tabIndex_);
    return button;
}

QCheckBox *makeCheckBox(QWidget *parent, const char *name, const QString &caption, int left, int top,
                        int width, int height, int tabIndex_)
{
    auto *box = named(new QCheckBox(caption, parent), name);
    placeInTwips(box, left, top, width, height);
    tabIndex(box, tabIndex_);
    return box;
}

} // namespace taltrove::shell
