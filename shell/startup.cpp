#include "startup.h"


#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QResource>
#include <QStringList>

#include <cstdio>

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

bool displayReachable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const auto isSet = [](const char *name) { return !qEnvironmentVariableIsEmpty(name); };
    const bool x11 = isSet("DISPLAY");
    // The Wayland client library falls back on the socket wayland-0.
    const bool wayland = isSet("WAYLAND_DISPLAY") || isSet("WAYLAND_SOCKET")
        || (isSet("XDG_RUNTIME_DIR")
            && QFileInfo::exists(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("wayland-0"))));
    // The platforms Qt tries in turn, each perhaps with arguments after a colon.
    QStringList asked;
    for (const QString &entry : qEnvironmentVariable("QT_QPA_PLATFORM").split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0).trimmed().toLower();
        if (!name.isEmpty())
            asked << name;
    }
    if (asked.isEmpty())
        return x11 || wayland; // Qt's default is one of the two
    for (const QString &name : std::as_const(asked)) {
        if (name == QLatin1String("xcb") ? x11 : name.startsWith(QLatin1String("wayland")) ? wayland : true)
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
