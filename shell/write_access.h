#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace taltrove::shell {

// Whether the writing a page is about to start may go ahead in the
// messenger's folder `directory`. Where only an administrator may change
// files there and Windows can give the rights, asks for them and starts
// the helper that writes with them (elevation.h). When this process may
// not change files there, nor get the rights, says why in a message box
// over `page`, and nothing is written: the page stays as it is.
bool writingAllowed(QWidget *page, const QString &directory);

// The line a button that writes into `directory` carries while only an
// administrator may change files there.
QString administratorLine(const QString &directory);

// Marks a button that will write into the messenger's folder with the
// shield Windows shows on actions that need an administrator, and says so
// in its tooltip and accessible description (which a screen reader reads),
// while the folder needs one and the button will write. Looked at afresh
// each time the button's window is shown and at each update().
class WritingButton : public QObject
{
    Q_OBJECT
public:
    // `directory` gives the folder's text as it stands; `writes` whether a
    // press will write (Next on the Setup page only with Create Backup).
    WritingButton(QPushButton *button, std::function<QString()> directory, std::function<bool()> writes);

    bool shielded() const { return m_line.size() > 0; }

public slots:
    void update();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *m_button;
    std::function<QString()> m_directory;
    std::function<bool()> m_writes;
    QString m_line; // the line this put on the button, empty when none
};

} // namespace taltrove::shell
