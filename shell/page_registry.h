#pragma once

#include "page.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace taltrove::shell {

// Owns the page objects and reaches them by form name.
class PageRegistry : public QObject
{
    Q_OBJECT
public:
    PageRegistry();
    ~PageRegistry() override;

    void add(std::unique_ptr<Page> page);
    Page &page(const QString &formName) const;
    template <typename T>
    T &form(const QString &formName) const
    {
        return dynamic_cast<T &>(page(formName));
    }
    QList<Page *> pages() const;

    void show(const QString &formName) { page(formName).show(); }
    void hide(const QString &formName) { page(formName).hide(); }

    // Ends the program at once: every window goes without a close handler,
    // and no page handler runs after this.
    void endProgram();
    bool isEnded() const { return ended_; }

signals:
    void ended();

private:
    std::map<QString, std::unique_ptr<Page>> pages_;
    bool ended_ = false;
};

// Adds every page object to the registry and names the page shown at start.
using FormSetup = std::function<QString(PageRegistry &)>;

} // namespace taltrove::shell
