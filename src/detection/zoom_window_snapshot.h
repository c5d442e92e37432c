#pragma once

#include <QString>

namespace kelvra {

// One on-screen window of the Zoom client as the window list shows it.
struct ZoomWindowSnapshot {
    QString title; // empty when the window has none
    double width = 0;
    double height = 0;
    int layer = 0; // 0 is the normal application layer; raised windows (kept above others) are higher

    friend bool operator==(const ZoomWindowSnapshot&, const ZoomWindowSnapshot&) = default;
};

} // namespace kelvra
