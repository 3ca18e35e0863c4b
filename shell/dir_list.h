#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QListView>
#include <QString>
#include <QStringList>

namespace taltrove::shell {

// A subfolder as the directory list shows it. On POSIX a name is bytes;
// one that is not UTF-8 has no text that names it (Qt would read it as
// another name), so it is shown escaped and cannot be opened or chosen.
struct Subfolder {
    QString name;      // the name, or for an inexact one its bytes escaped (\xNN)
    bool exact = true; // whether `name` names this folder
};

// The folders of one directory, the way the directory list needs them:
// folders only, hidden ones included, sorted case-insensitively. A folder
// that cannot be read gives an empty list.
QList<Subfolder> subfolderNames(const QString &folder);

// The working folder; when its path is not UTF-8 (see Subfolder), the
// nearest folder above it that is.
QString currentFolder();

// The rows of a directory list: the open folder's ancestors from the root,
// the open folder itself, then its subfolders one step further in.
class DirListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // PathRole is empty for a folder whose name no text can carry.
    enum Role { LevelRole = Qt::UserRole + 1, PathRole, OpenRole };

    explicit DirListModel(QObject *parent = nullptr);

    // Lists `folder` ("/"-separated, absolute, clean) afresh.
    void setFolder(const QString &folder);
    const QString &folder() const { return folder_; }
    // The row of the open folder itself.
    int openRow() const { return int(ancestors_.size()) - 1; }

    void setIcons(const QIcon &open, const QIcon &closed);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QString pathOfRow(int row) const;

    QString folder_;
    QStringList ancestors_; // root first, the open folder last: their paths
    QList<Subfolder> children_;
    QIcon openIcon_;
    QIcon closedIcon_;
};

// A directory list: shows the folder tree of Path, opens a folder on a
// double-click or on Enter, and only highlights it on a single click.
class DirList : public QListView
{
    Q_OBJECT
public:
    explicit DirList(QWidget *parent = nullptr);

    // The open folder in native form: a root keeps its separator ("C:\",
    // "/"), any other folder has none at the end.
    QString Path() const;
    // Opens a folder; a drive given as "c:" opens its root. A folder that
    // cannot be read opens empty.
    void setPath(const QString &path);

    // Whether a drive or folder can be opened and read, to skip one that cannot.
    static bool canRead(const QString &path);

    DirListModel *dirModel() const { return model_; }

signals:
    // The open folder changed, in the form Path() gives.
    void pathChanged(const QString &path);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void openRow(int row);
    void scrollToOpenFolder();

    DirListModel *model_;
    bool scrollPending_ = false;
};

} // namespace taltrove::shell
