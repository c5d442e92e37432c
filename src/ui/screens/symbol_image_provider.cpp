/*
 * Turns an image id into a symbol drawn in one flat colour: the icon is painted on a transparent
 * pixmap, and its alpha then masks the colour fill. The theme's icon is tried first, and the
 * bundled SVG takes over when that gives a null icon.
 */
#include "ui/screens/symbol_image_provider.h"

#include "ui/presentation/symbols.h"

#include <QColor>
#include <QFile>
#include <QIcon>
#include <QPainter>

namespace kelvra {

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

QString SymbolImageProvider::bundledPath(const QString& symbol)
{
    return QStringLiteral(":/qt/qml/Kelvra/Ui/symbols/") + symbol + QStringLiteral(".svg");
}

QPixmap SymbolImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    // The last slash splits the id: "wand.and.stars/bd3b2d" gives the symbol wand.and.stars and
    // the colour #bd3b2d. Without a slash the whole id is the symbol, in black.
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    const QString symbol = slash < 0 ? id : id.left(slash);
    const QColor color = slash < 0 ? QColor(Qt::black) : QColor(QLatin1Char('#') + id.mid(slash + 1));
    const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(16, 16);

    // Only symbolic theme icons are used: they are drawn to be tinted; full-colour icons are not.
    QIcon icon;
    if (const std::optional<QString> name = Symbols::themeIconName(symbol)) {
        icon = QIcon::fromTheme(*name + QStringLiteral("-symbolic"));
    }
    if (icon.isNull()) {
        icon = QIcon(bundledPath(symbol));
    }
    QPixmap pixmap(target);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        icon.paint(&painter, pixmap.rect());
        // SourceIn keeps the alpha already painted and replaces its colour, so soft edges stay
        // soft and empty pixels stay transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color.isValid() ? color : QColor(Qt::black));
    }
    if (size) *size = target;
    return pixmap;
}

} // namespace kelvra
