#pragma once

// Mouse input as a real mouse sends it, for widget tests.

#include <QPoint>
#include <QTest>
#include <QWidget>

namespace taltrove::testing {

// QTest's double click alone carries no first press; a real one is press,
// release, double click, release.
inline void doubleClick(QWidget *widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

} // namespace taltrove::testing
