#include "startup.h"


#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QResource>
#include <QStringList>

#include <optional>

#include <cstdio>
#include <cstring>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace taltrove::shell {

QFont interfaceFont()
{
    // The layouts were drawn for an 8-point dialog font at 96 dpi. These
    // families have its proportions, and the first one installed is used;
    // naming them lets Qt pick at first use instead of scanning the font
    // database at startup. A pixel size keeps text and boxes, both in logical
    // pixels, in step at any scale factor or reported dpi.
    QFont font;
#ifdef Q_OS_WIN
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arimo"), QStringLiteral("Arial")});
#else
    // Elsewhere Liberation Sans only, the system's or the program's own
    // copy: a Tahoma there is Wine's, whose glyphs grow wider than the boxes
    // under full hinting, and other look-alikes are hinted in ways nobody
    // has measured.
    font.setFamilies({QStringLiteral("Liberation Sans")});
#endif
    font.setPixelSize(11);
    return font;
}

namespace {
void addCarriedFont()
{
    // Registered from the resource's own memory: nothing is copied or unpacked.
    static const int id = [] {
        const QResource font(QStringLiteral(":/taltrove/fonts/LiberationSans-Regular.ttf"));
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(font.data()), font.size()));
    }();
    Q_UNUSED(id);
}

void setFontAndIcon()
{
    QApplication::setFont(interfaceFont());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/taltrove/icon.png")));
}

// Liberation Sans travels with the program, so that the texts fit their
// boxes on a machine that has none of the interface families (DejaVu only,
// say). It is registered only then: registering makes Qt read every
// installed font. Finding out resolves the font, which costs what the first
// paint would otherwise pay; fonts resolved before are resolved afresh.
void provideInterfaceFont()
{
    const QFont font = interfaceFont();
    if (!font.families().contains(QFontInfo(font).family()))
        addCarriedFont();
}
} // namespace

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
namespace {
// Whether an X server lets us in at DISPLAY, asked through the libxcb that
// Qt's X11 platform uses, so with the same display names and authorization.
// A set DISPLAY with no server behind it would make Qt abort.
bool x11Answers()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    // Left loaded: Qt's X11 platform loads it next.
    void *xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    const auto connect = xcb ? reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect")) : nullptr;
    const auto hasError = xcb ? reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error")) : nullptr;
    const auto disconnect = xcb ? reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect")) : nullptr;
    if (!connect || !hasError || !disconnect)
        return true; // without it Qt's X11 platform cannot load either, and says so itself
    void *connection = connect(nullptr, nullptr);
    const bool answers = connection && hasError(connection) == 0;
    disconnect(connection);
    return answers;
}

// Whether a Wayland compositor listens where the Wayland client library
// looks: WAYLAND_DISPLAY (a name in XDG_RUNTIME_DIR, or a path), else the
// name wayland-0. A connection handed over in WAYLAND_SOCKET is Qt's to try.
bool waylandAnswers()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return true;
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty())
        path = "wayland-0";
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return true; // cannot tell: Qt's to judge
    // A socket left by a compositor that is gone refuses the connection.
    const bool answers = ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(socket);
    return answers;
}
} // namespace
#endif

bool displayReachable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Each is tried only when a platform Qt would try needs it.
    std::optional<bool> x11Answer;
    std::optional<bool> waylandAnswer;
    const auto x11 = [&] { return x11Answer ? *x11Answer : *(x11Answer = x11Answers()); };
    const auto wayland = [&] { return waylandAnswer ? *waylandAnswer : *(waylandAnswer = waylandAnswers()); };
    // The platforms Qt tries in turn, each perhaps with arguments after a colon.
    QStringList asked;
    for (const QString &entry : qEnvironmentVariable("QT_QPA_PLATFORM").split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0).trimmed().toLower();
        if (!name.isEmpty())
            asked << name;
    }
    if (asked.isEmpty())
        return x11() || wayland(); // Qt's default is one of the two
    for (const QString &name : std::as_const(asked)) {
        if (name == QLatin1String("xcb") ? x11() : name.startsWith(QLatin1String("wayland")) ? wayland() : true)
            return true;
    }
    return false;
#else
    return true;
#endif
}

void applyLook()
{
    setFontAndIcon();
    provideInterfaceFont();
}

int run(int argc, char **argv, const FormSetup &addPages)
{
    // Without a display Qt would abort, and advise reinstalling the program.
    if (!displayReachable()) {
        std::fputs("taltrove: there is no display to show the setup wizard on.\n"
                   "The options that 'taltrove --help' lists install a skin, or put the saved files back,\n"
                   "without windows.\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Taltrove"));
    QApplication::setApplicationVersion(QStringLiteral(TALTROVE_VERSION));
    // Lets the desktop match the windows to the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Taltrove"));
    // Only the end action stops the program, never a last window closing:
    // closing a page brings the Welcome page back.
    QApplication::setQuitOnLastWindowClosed(false);
    setFontAndIcon();

    PageRegistry registry;
    const QString first = addPages(registry);
    QObject::connect(&registry, &PageRegistry::ended, &app, [] { QCoreApplication::exit(0); });
    registry.show(first);
    // After the first window is on its way and before anything is painted.
    provideInterfaceFont();
    return QApplication::exec();
}

} // namespace taltrove::shell
