#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QListView>
#include <QString>
#include <QStringList>

namespace taltrove::shell {

// The folders of one directory, the way the directory list needs them:
// folders only, hidden ones included, sorted case-insensitively. A folder
// that cannot be read gives an empty list.
QStringList subfolderNames(const QString &folder);

// The rows of a directory list: the open folder's ancestors from the root,
// the open folder itself, then its subfolders one step further in.
class DirListModel : public QAbstractListModel
{
    Q_OBJECT
public:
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

private:
    QString pathOfRow(int row) const;

    QString folder_;
    QStringList ancestors_; // root first, the open folder last: their paths
    QStringList children_;  // names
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

private:
    void openRow(int row);
    void scrollToOpenFolder();

    DirListModel *model_;
    bool scrollPending_ = false;
};

} // namespace taltrove::shell
