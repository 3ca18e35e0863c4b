#pragma once

// The Win32 calls of the Windows file layer whose failures change what it
// decides, reached through one table so that a test can make a single call
// fail with the error Windows gives, or stand in for a program that holds a
// file. Each points at the real call; nothing but tests ever swaps them.

#include <QString>

#include <windows.h>

namespace taltrove::installer::win32 {

struct SystemCalls {
    decltype(&::GetFileAttributesW) getFileAttributes;
    decltype(&::SetFileAttributesW) setFileAttributes;
    decltype(&::FindFirstFileW) findFirstFile;
    decltype(&::FindNextFileW) findNextFile;
    decltype(&::CreateFileW) createFile;
    decltype(&::GetFileInformationByHandle) getFileInformationByHandle;
    decltype(&::GetFileInformationByHandleEx) getFileInformationByHandleEx;
    decltype(&::SetFilePointerEx) setFilePointerEx;
    decltype(&::ReadFile) readFile;
    decltype(&::WriteFile) writeFile;
    decltype(&::FlushFileBuffers) flushFileBuffers;
    decltype(&::MoveFileExW) moveFileEx;
    decltype(&::DeleteFileW) deleteFile;
    decltype(&::CreateDirectoryW) createDirectory;
    decltype(&::CreateHardLinkW) createHardLink;
    // The pause between two tries at a file another program holds.
    void (*sleep)(DWORD milliseconds);
    // Which programs hold the file at a path, as "Messenger (process 1234)"
    // joined by ", "; empty when the system cannot tell.
    QString (*holdersOf)(const QString &path);
};

// The real calls.
SystemCalls realSystemCalls();

// The table the file layer uses.
SystemCalls &systemCalls();

// The holders of a file as Restart Manager knows them (the real holdersOf).
QString holdersByRestartManager(const QString &path);

// How long, in all, a file that another program holds is waited for
// before the step gives up.
constexpr DWORD HeldWaitMilliseconds = 3000;

} // namespace taltrove::installer::win32
