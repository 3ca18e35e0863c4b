#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace taltrove::shell {

// Small builders for controls placed in twips. A tab index below zero leaves
// the control out of the tab order (a picture, say).

// A label that wraps its text at blanks only, as captions wrap on the
// platform the layouts were drawn for: an address such as
// "https://quennard.example/" moves to the next line whole, where a QLabel
// would break it after "https://".
class Caption : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A caption's lines at this width: broken at blanks only, each as full as
// the width allows. A run of blanks stays with the word before it and does
// not count at the end of a line; a word wider than the line stands alone.
QStringList captionLines(const QString &text, const QFont &font, int width);

// Plain text, no border, wrapped at blanks, clipped to its box.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, int left, int top,
                  int width, int height, int tabIndex, Qt::Alignment alignment = Qt::AlignLeft);

// Single-line, editable, no length limit.
QLineEdit *makeTextBox(QWidget *parent, const char *name, const QString &text, int left, int top,
                       int width, int height, int tabIndex);

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, int left, int top,
                        int width, int height, int tabIndex);

QCheckBox *makeCheckBox(QWidget *parent, const char *name, const QString &caption, int left, int top,
                        int width, int height, int tabIndex);

} // namespace taltrove::shell
