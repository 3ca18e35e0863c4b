#pragma once

#include <QRect>
#include <QWidget>

namespace taltrove::shell {

// Layouts are given in twips; at 96 dpi fifteen twips make one pixel, and
// Qt's device-independent pixels carry that over to high-DPI screens.
constexpr int twipsToPixels(int twips)
{
    return (twips + 7) / 15; // round to nearest for positive values
}

inline QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

inline void placeInTwips(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(twipsRect(left, top, width, height));
}

} // namespace taltrove::shell
