#include "controls.h"

#include "page.h"
#include "twips.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, int left, int top,
                  int width, int height, int tabIndex_, Qt::Alignment alignment)
{
    auto *label = named(new QLabel(caption, parent), name);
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
