// The theme's own widgets: path icons, the logo and icon images.
#include "theme.h"

#include "app/icons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace Quorvantilexis {
namespace {

int Pixels(double size) { return std::max(1, static_cast<int>(std::lround(size))); }

// One path icon. Without a colour of its own it paints in its palette's
// foreground, which the style sheet and the surroundings decide.
class PathIcon : public QWidget {
public:
    PathIcon(const QString& path, double size, std::optional<QColor> colour, QWidget* parent)
        : QWidget(parent), path_(path), colour_(colour) {
        Icons::Get(path_);
        setFixedSize(Pixels(size), Pixels(size));
        // Icons sit inside buttons and rows: clicks belong to those.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setProperty("iconPath", path_);
        if (colour_) setProperty("iconColour", *colour_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor colour = colour_ ? *colour_ : palette().color(QPalette::WindowText);
        if (!isEnabled()) colour.setAlphaF(colour.alphaF() * 0.45);
        Icons::Paint(painter, QRectF(rect()), path_, colour);
    }

private:
    QString path_;
    std::optional<QColor> colour_;
};

// The mark drawn when the logo picture is missing: the disc on an
// accent-coloured rounded square.
class LogoFallback : public QWidget {
public:
    LogoFallback(double size, QWidget* parent) : QWidget(parent), radius_(size * 0.24) {
        setFixedSize(Pixels(size), Pixels(size));
        setProperty("cornerRadius", radius_);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new PathIcon(QString::fromLatin1(Icons::Disc), size * 0.55, QColor(Qt::white), this), 0,
                          Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(square, AppTheme::AccentColor);
    }

private:
    double radius_;
};

// Icon images drawn at whatever size and pixel ratio a button, menu or
// view asks for, so they stay sharp on any screen.
class PathIconEngine : public QIconEngine {
public:
    PathIconEngine(const QString& path, int size, const QColor& colour) : path_(path), size_(size), colour_(colour) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor colour = colour_;
        if (mode == QIcon::Disabled) colour.setAlphaF(colour.alphaF() * 0.45);
        Icons::Paint(*painter, QRectF(rect), path_, colour);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(size_, size_)}; }
    QIconEngine* clone() const override { return new PathIconEngine(path_, size_, colour_); }
    QString key() const override { return QStringLiteral("QuorvantilexisPath"); }

private:
    QString path_;
    int size_;
    QColor colour_;
};

struct LogoCache {
    QString asset = QStringLiteral(":/logo.png");
    QImage image;
};

LogoCache& Logo() {
    static LogoCache logo;
    return logo;
}

}  // namespace

void AppTheme::SetLogoAsset(const QString& path) {
    Logo().asset = path;
    Logo().image = QImage();
}

QWidget* AppTheme::LogoMark(double size, QWidget* parent) {
    LogoCache& logo = Logo();
    // A failed load is not remembered: the next logo tries again.
    if (logo.image.isNull()) logo.image.load(logo.asset);
    if (logo.image.isNull()) return new LogoFallback(size, parent);

    auto* mark = new QLabel(parent);
    mark->setFixedSize(Pixels(size), Pixels(size));
    mark->setAlignment(Qt::AlignCenter);
    const qreal ratio = parent ? parent->devicePixelRatioF() : qGuiApp->devicePixelRatio();
    QImage scaled = logo.image.scaled(QSize(Pixels(size), Pixels(size)) * ratio, Qt::KeepAspectRatio,
                                      Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    mark->setPixmap(QPixmap::fromImage(scaled));
    return mark;
}

QWidget* AppTheme::Icon(const QString& path, double size, std::optional<QColor> colour, QWidget* parent) {
    return new PathIcon(path, size, colour, parent);
}

QIcon AppTheme::IconImage(const QString& path, double size, const QColor& colour) {
    Icons::Get(path);
    return QIcon(new PathIconEngine(path, Pixels(size), colour));
}

}  // namespace Quorvantilexis
