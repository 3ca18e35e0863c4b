/*
 * Holds each page object by form name and ends the program once, hiding every page's window
 * without running a close handler.
 */
#include "page_registry.h"

namespace taltrove::shell {

PageRegistry::PageRegistry() = default;

PageRegistry::~PageRegistry() = default;

void PageRegistry::add(std::unique_ptr<Page> page)
{
    const QString name = page->formName();
    // A page added under a name already held replaces the earlier one, which is destroyed.
    pages_[name] = std::move(page);
}

Page &PageRegistry::page(const QString &formName) const
{
    const auto it = pages_.find(formName);
    Q_ASSERT_X(it != pages_.end(), "PageRegistry::page", qPrintable(formName));
    return *it->second;
}

QList<Page *> PageRegistry::pages() const
{
    QList<Page *> all;
    for (const auto &[name, page] : pages_)
        all << page.get();
    return all;
}

void PageRegistry::endProgram()
{
    if (ended_)
        return;
    ended_ = true;
    // Only hidden, not unloaded: Form_Unload never runs, and each window lasts until its page is
    // destroyed.
    for (const auto &[name, page] : pages_)
        page->hide();
    emit ended();
}

} // namespace taltrove::shell
