#include "dir_list.h"

#include "native_names.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

#ifndef Q_OS_WIN
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace taltrove::shell {

namespace {

// One step of indentation per level of the tree, in pixels.
constexpr int IndentStep = 10;

// Absolute, clean, "/"-separated; a drive given as "c:" stands for its root,
// and no path at all for the working directory.
QString normalized(const QString &path)
{
    QString p = path.isEmpty() ? currentFolder() : QDir::fromNativeSeparators(path);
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

QList<Subfolder> subfolderNames(const QString &folder)
{
    QList<Subfolder> names;
#ifdef Q_OS_WIN
    // Windows marks some ordinary folders as system folders.
    QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    while (it.hasNext()) {
        it.next();
        names.append({it.fileName(), true});
    }
#else
    // The names as bytes, which Qt's own listing would read as UTF-8 and so
    // show a name that is not UTF-8 as another one. Links to folders are
    // folders here too.
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return names;
    const int fd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isFolder)
            continue;
        if (installer::decodesExactly(name))
            names.append({QFile::decodeName(name), true});
        else
            names.append({installer::escapedName(name), false});
    }
    ::closedir(dir);
#endif
    std::sort(names.begin(), names.end(), [](const Subfolder &a, const Subfolder &b) {
        const int byLetters = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        return byLetters != 0 ? byLetters < 0 : a.name < b.name;
    });
    return names;
}

QString currentFolder()
{
#ifndef Q_OS_WIN
    QByteArray path = QFile::encodeName(QDir::currentPath());
    if (char *raw = ::getcwd(nullptr, 0)) {
        path = raw;
        std::free(raw);
    }
    // Up to the first name that is not UTF-8, if any.
    while (!installer::decodesExactly(path) && path.size() > 1) {
        const qsizetype cut = path.lastIndexOf('/');
        path.truncate(cut > 0 ? cut : 1);
    }
    return QFile::decodeName(path);
#else
    return QDir::currentPath();
#endif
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
    QList<Subfolder> children = subfolderNames(folder);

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
    const Subfolder &child = children_.at(row - ancestors_.size());
    return child.exact ? childPath(folder_, child.name) : QString();
}

Qt::ItemFlags DirListModel::flags(const QModelIndex &index) const
{
    const int row = index.row();
    // A folder no path text can name can be neither opened nor chosen.
    if (index.isValid() && row >= ancestors_.size() && row < rowCount()
        && !children_.at(row - ancestors_.size()).exact)
        return Qt::ItemNeverHasChildren;
    return QAbstractListModel::flags(index);
}

QVariant DirListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const bool open = row < ancestors_.size();
    switch (role) {
    case Qt::DisplayRole:
        if (!open) {
            const Subfolder &child = children_.at(row - ancestors_.size());
            return child.exact ? child.name : child.name + QStringLiteral(" (name not valid UTF-8)");
        }
        if (row == 0)
            return QDir::toNativeSeparators(ancestors_.at(0));
        return QFileInfo(ancestors_.at(row)).fileName();
    case Qt::DecorationRole:
        return open ? openIcon_ : closedIcon_;
    case LevelRole:
        return open ? row : int(ancestors_.size());
    case OpenRole:
        return open;
    case Qt::AccessibleDescriptionRole:
        // What the indentation and the icons show.
        if (!open)
            return QStringLiteral("subfolder");
        return row == openRow() ? QStringLiteral("open folder") : QStringLiteral("parent folder");
    case Qt::ToolTipRole:
        if (!open && !children_.at(row - ancestors_.size()).exact)
            return QStringLiteral("This folder's name is not valid UTF-8, so it cannot be opened or "
                                  "chosen here. Rename it to use it.");
        return {};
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

    setPath(currentFolder());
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

void DirList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // QListView tells a screen reader that the focus moved to the new row,
    // even when the list does not have the focus: a folder opened by a drive
    // change would sound like a move into this list. The reader hears of
    // the row when the list has the focus; otherwise not at all.
    if (hasFocus())
        QListView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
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
    const QString path = model_->index(row).data(DirListModel::PathRole).toString();
    if (!path.isEmpty())
        setPath(path);
}

} // namespace taltrove::shell
