#include "startup.h"

#include "forms.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

namespace taltrove::shell {

QFont interfaceFont()
{
    // The layouts were drawn for an 8-point dialog font at 96 dpi. These
    // families have its proportions, and the first one installed is used;
    // naming them lets Qt pick at first use instead of scanning the font
    // database at startup. A pixel size keeps text and boxes, both in logical
    // pixels, in step at any scale factor or reported dpi.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arimo"), QStringLiteral("Arial")});
    font.setPixelSize(11);
    return font;
}

void applyLook()
{
    QApplication::setFont(interfaceFont());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/taltrove/icon.png")));
}

int run(int argc, char **argv, const FormSetup &addForms)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Taltrove"));
    QApplication::setApplicationVersion(QStringLiteral(TALTROVE_VERSION));
    // Lets the desktop match the windows to the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Taltrove"));
    // Only the end action stops the program, never a last window closing:
    // closing a page brings the Welcome page back.
    QApplication::setQuitOnLastWindowClosed(false);
    applyLook();

    PageRegistry registry;
    addForms(registry);
    QObject::connect(&registry, &PageRegistry::ended, &app, [] { QCoreApplication::exit(0); });
    registry.show(forms::Welcome);
    return QApplication::exec();
}

} // namespace taltrove::shell
