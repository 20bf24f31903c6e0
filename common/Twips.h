#pragma once

#include <QRect>
#include <QtGlobal>

// Layouts are written in twips, as the window designs give them: 1/1440 inch, so
// 15 twips make one logical pixel. Every conversion goes through here; Qt scales
// logical pixels for high-density screens itself.
namespace twips {

constexpr int PerPixel = 15;

constexpr int toPixels(int value)
{
    // Round half away from zero, also for negative positions.
    return value >= 0 ? (value + PerPixel / 2) / PerPixel : -((-value + PerPixel / 2) / PerPixel);
}

constexpr int fromPixels(int pixels)
{
    return pixels * PerPixel;
}

inline QRect rect(int left, int top, int width, int height)
{
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

}  // namespace twips
