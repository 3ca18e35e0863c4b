#pragma once

#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace taltrove::shell {

// Small builders for controls placed in twips. A tab index below zero leaves
// the control out of the tab order (a picture, say).

// Plain text, no border, wrapped at word boundaries, clipped to its box.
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
