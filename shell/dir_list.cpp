#include "dir_list.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace taltrove::shell {

namespace {

// One step of indentation per level of the tree, in pixels.
constexpr int IndentStep = 10;

// Absolute, clean, "/"-separated; a drive given as "c:" stands for its root,
// and no path at all for the working directory.
QString normalized(const QString &path)
{
    QString p = path.isEmpty() ? QDir::currentPath() : QDir::fromNativeSeparators(path);
#ifdef Q_OS_WIN
    if (p.size() == 2 && p.at(1) == QLatin1Char(':'))
        p += QLatin1Char('/');
#endif
    p = QDir::cleanPath(QFileInfo(p).absoluteFilePath());
#ifdef Q_OS_WIN
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':'))
        p[0] = p.at(0).toUpper();
#endif
    return p;
}

QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Draws each row indented by its level in the tree.
class IndentDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(option.rect.left() + indent(index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += indent(index);
        return size;
    }

private:
    static int indent(const QModelIndex &index)
    {
        return IndentStep * index.data(DirListModel::LevelRole).toInt();
    }
};

} // namespace

QStringList subfolderNames(const QString &folder)
{
    QDir::Filters filters = QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot;
#ifdef Q_OS_WIN
    // Windows marks some ordinary folders as system folders.
    filters |= QDir::System;
#endif
    QStringList names;
    QDirIterator it(folder, filters);
    while (it.hasNext()) {
        it.next();
        names << it.fileName();
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int byLetters = QString::compare(a, b, Qt::CaseInsensitive);
        return byLetters != 0 ? byLetters < 0 : a < b;
    });
    return names;
}

DirListModel::DirListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void DirListModel::setIcons(const QIcon &open, const QIcon &closed)
{
    openIcon_ = open;
    closedIcon_ = closed;
}

void DirListModel::setFolder(const QString &folder)
{
    QStringList ancestors{folder};
    for (QString current = folder;;) {
        const QString parent = QFileInfo(current).path();
        if (parent == current || QDir(current).isRoot())
            break;
        ancestors.prepend(parent);
        current = parent;
    }
    QStringList children = subfolderNames(folder);

    beginResetModel();
    folder_ = folder;
    ancestors_ = std::move(ancestors);
    children_ = std::move(children);
    endResetModel();
}

int DirListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ancestors_.size() + children_.size());
}

QString DirListModel::pathOfRow(int row) const
{
    if (row < ancestors_.size())
        return ancestors_.at(row);
    return childPath(folder_, children_.at(row - ancestors_.size()));
}

QVariant DirListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const bool open = row < ancestors_.size();
    switch (role) {
    case Qt::DisplayRole:
        if (!open)
            return children_.at(row - ancestors_.size());
        if (row == 0)
            return QDir::toNativeSeparators(ancestors_.at(0));
        return QFileInfo(ancestors_.at(row)).fileName();
    case Qt::DecorationRole:
        return open ? openIcon_ : closedIcon_;
    case LevelRole:
        return open ? row : int(ancestors_.size());
    case OpenRole:
        return open;
    case PathRole:
        return QDir::toNativeSeparators(pathOfRow(row));
    default:
        return {};
    }
}

DirList::DirList(QWidget *parent)
    : QListView(parent)
    , model_(new DirListModel(this))
{
    model_->setIcons(style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this),
                     style()->standardIcon(QStyle::SP_DirClosedIcon, nullptr, this));
    setModel(model_);
    setItemDelegate(new IndentDelegate(this));
    // Every row is one line high: the view can then lay out a folder with a
    // hundred thousand subfolders without measuring each row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);

    // Not activated(): some styles activate on a single click, which must
    // only highlight here.
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { openRow(index.row()); });

    setPath(QDir::currentPath());
}

QString DirList::Path() const
{
    return QDir::toNativeSeparators(model_->folder());
}

void DirList::setPath(const QString &path)
{
    const QString folder = normalized(path);
    const bool changed = folder != model_->folder();
    model_->setFolder(folder);
    const QModelIndex open = model_->index(model_->openRow());
    selectionModel()->setCurrentIndex(open, QItemSelectionModel::ClearAndSelect);
    // A list not on screen yet may not have its size either: scrolled now,
    // it would hide the rows above the open folder for nothing.
    if (isVisible())
        scrollToOpenFolder();
    else
        scrollPending_ = true;
    if (changed)
        emit pathChanged(Path());
}

bool DirList::canRead(const QString &path)
{
    const QFileInfo info(normalized(path));
    return info.isDir() && info.isReadable() && QDir(info.absoluteFilePath()).isReadable();
}

void DirList::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    if (scrollPending_) {
        scrollPending_ = false;
        scrollToOpenFolder();
    }
}

void DirList::scrollToOpenFolder()
{
    // The rows and the scroll bar's range first, or the scroll is cut short
    // by the range of the folder shown before.
    doItemsLayout();
    scrollTo(model_->index(model_->openRow()));
}

void DirList::keyPressEvent(QKeyEvent *event)
{
    const bool plain = event->modifiers() == Qt::NoModifier
                       || (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (currentIndex().isValid())
            openRow(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void DirList::openRow(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    setPath(model_->index(row).data(DirListModel::PathRole).toString());
}

} // namespace taltrove::shell
