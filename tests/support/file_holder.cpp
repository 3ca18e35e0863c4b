// Holds a file open as another program would, for the tests of a file in
// use: file_holder PATH MODE MILLISECONDS. MODE "exclusive" shares the file
// for reading only (as a player that has a sound open); "delete" shares it
// for reading, writing and deleting (as a well-behaved scanner). Prints
// "held" once the file is open, then keeps it open that long.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main()
{
    int argc = 0;
    wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc != 4) {
        std::fputs("usage: file_holder PATH exclusive|delete MILLISECONDS\n", stderr);
        return 2;
    }
    const DWORD share = std::wcscmp(argv[2], L"delete") == 0
        ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
        : FILE_SHARE_READ;
    const HANDLE file =
        ::CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open: error %lu\n", ::GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    ::Sleep(DWORD(std::wcstoul(argv[3], nullptr, 10)));
    ::CloseHandle(file);
    return 0;
}
