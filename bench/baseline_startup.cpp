// The least Qt program that shows what the Welcome page shows: one fixed
// window of the same size with a stretched JPEG, three wrapped labels and
// three buttons. The startup benchmark measures the wizard against it.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Baseline"));
    window.setFixedSize(430, 349);

    auto *picture = new QLabel(&window);
    picture->setPixmap(QPixmap(QStringLiteral(":/taltrove/banner.jpg")));
    picture->setScaledContents(true);
    picture->setGeometry(8, 8, 161, 276);

    const char *texts[] = {"Welcome to the baseline program, created by nobody in particular",
                           "Visit no site at all, for this is only a baseline",
                           "Before proceeding, please ensure that nothing else is running."};
    const int tops[] = {24, 72, 232};
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(QString::fromLatin1(texts[i]), &window);
        label->setWordWrap(true);
        label->setGeometry(184, tops[i], 225, 33);
    }
    const char *captions[] = {"< &Back", "&Next >", "E&xit"};
    for (int i = 0; i < 3; ++i)
        (new QPushButton(QString::fromLatin1(captions[i]), &window))->setGeometry(192 + 72 * i, 312, 73, 25);

    window.show();
    return QApplication::exec();
}
