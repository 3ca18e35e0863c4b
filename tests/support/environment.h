/*
 * Captures an environment variable or the current working folder when a guard is built, and
 * restores it when the guard is destroyed, so a test can change either within a scope.
 */
#pragma once

// Puts back an environment variable, or the working folder, when a test
// ends, however it ends.

#include <QByteArray>
#include <QDir>
#include <QString>

namespace taltrove::testing {

class EnvironmentGuard
{
public:
    explicit EnvironmentGuard(const char *name)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {
    }
    ~EnvironmentGuard()
    {
        // An unset variable and one set to empty both give an empty qgetenv, so m_wasSet decides
        // whether to restore or remove it.
        if (m_wasSet)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }
    EnvironmentGuard(const EnvironmentGuard &) = delete;
    EnvironmentGuard &operator=(const EnvironmentGuard &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard; a string literal does.
    const char *m_name;
    bool m_wasSet;
    QByteArray m_value;
};

class WorkingFolderGuard
{
public:
    WorkingFolderGuard() : m_saved(QDir::currentPath()) {}
    ~WorkingFolderGuard() { QDir::setCurrent(m_saved); }
    WorkingFolderGuard(const WorkingFolderGuard &) = delete;
    WorkingFolderGuard &operator=(const WorkingFolderGuard &) = delete;

private:
    QString m_saved;
};

} // namespace taltrove::testing
