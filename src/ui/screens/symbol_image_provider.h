#pragma once

#include <QQuickImageProvider>

namespace kelvra {

// Serves "image://symbol/<symbol>/<rrggbb>": the icon theme's symbolic icon for the symbol (see
// Symbols::themeIconName) or our bundled drawing, tinted in the colour.
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The bundled drawing of a symbol (a resource path).
    static QString bundledPath(const QString& symbol);
};

} // namespace kelvra
