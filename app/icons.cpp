#include "icons.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace Quorvantilexis {
namespace {

struct PathHash {
    size_t operator()(const QString& text) const noexcept { return qHash(text); }
};

// Every widget that shows an icon draws from here; the main window's rows
// and buttons ask for the same few texts many times over.
std::unordered_map<QString, std::unique_ptr<QSvgRenderer>, PathHash>& Cache() {
    static std::unordered_map<QString, std::unique_ptr<QSvgRenderer>, PathHash> cache;
    return cache;
}

bool IsPathCharacter(QChar c) {
    static const QString allowed = QStringLiteral("MmLlHhVvCcSsQqTtAaZz0123456789.,+-eE \t\r\n");
    return allowed.contains(c);
}

// The SVG document of one path text; the fill-rule prefix of the path
// mini-language becomes the path's fill-rule attribute.
QByteArray Document(const QString& path) {
    QString data = path.trimmed();
    QString rule = QStringLiteral("evenodd");
    if (data.startsWith(QLatin1String("F1"))) {
        rule = QStringLiteral("nonzero");
        data = data.mid(2).trimmed();
    } else if (data.startsWith(QLatin1String("F0"))) {
        data = data.mid(2).trimmed();
    }
    if (data.isEmpty() || !data.front().isLetter())
        throw std::invalid_argument("Icon path does not begin with a command: " + path.toStdString());
    for (QChar c : data) {
        if (!IsPathCharacter(c)) throw std::invalid_argument("Icon path holds an unknown character: " + path.toStdString());
    }
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
                          "<path fill=\"#000000\" fill-rule=\"%1\" d=\"%2\"/></svg>")
        .arg(rule, data)
        .toUtf8();
}

}  // namespace

QSvgRenderer& Icons::Get(const QString& path) {
    auto& cache = Cache();
    auto found = cache.find(path);
    if (found != cache.end()) return *found->second;
    auto renderer = std::make_unique<QSvgRenderer>(Document(path));
    if (!renderer->isValid()) throw std::invalid_argument("Icon path cannot be parsed: " + path.toStdString());
    return *cache.emplace(path, std::move(renderer)).first->second;
}

void Icons::Paint(QPainter& painter, const QRectF& rect, const QString& path, const QColor& colour) {
    if (rect.isEmpty() || !colour.isValid()) return;
    QSvgRenderer& renderer = Get(path);
    // The glyph is drawn once as a mask at the device's resolution and then
    // filled with the colour, so that any colour, alpha included, comes out
    // the same as a single fill.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels((rect.size() * ratio).toSize().expandedTo(QSize(1, 1)));
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&maskPainter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maskPainter.fillRect(mask.rect(), colour);
    }
    mask.setDevicePixelRatio(ratio);
    painter.drawImage(rect, mask);
}

}  // namespace Quorvantilexis
