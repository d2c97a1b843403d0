#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

namespace quorvel {
class PreferencesStore;
}

namespace quorvel::widgets {

enum class AppBackgroundVariant { standard, common, blue, green, yellow, red, magenta };

struct AppBackgroundInfo {
    AppBackgroundVariant variant;
    QString id;
    QString picture; // empty for the plain gradient
    QRgb accent;
    QString titleEnglish;
    QString titleGerman;
};

// Every variant in the order of the selection grid.
const QList<AppBackgroundInfo> &appBackgroundVariants();
const AppBackgroundInfo &backgroundInfo(AppBackgroundVariant variant);
// The variant with that id, standard for anything else (also for none).
AppBackgroundVariant backgroundById(const std::optional<QString> &id);
// The accent of list search bars and cards: the variant's own colour for green, yellow, red and
// magenta, the brand's dark blue for the others.
QColor listAccentFor(AppBackgroundVariant variant);

// The chosen page background, kept in the preferences under "selected_app_background".
class AppBackgroundService : public QObject {
    Q_OBJECT

public:
    static inline const QString prefsKey = QStringLiteral("selected_app_background");

    explicit AppBackgroundService(PreferencesStore &prefs, QObject *parent = nullptr);
    // The application's service, owned by the composition root, or null without one.
    static AppBackgroundService *current();
    static void setInstance(AppBackgroundService *instance);

    AppBackgroundVariant selected() const { return _selected; }
    bool isLoaded() const { return _loaded; }

    // The first call reads the stored id; later calls answer from memory.
    QCoro::Task<AppBackgroundVariant> getCurrentBackground();
    // Stores the id (a store failure reaches the caller and changes nothing), then selects the
    // variant and notifies when it differs or nothing was loaded yet.
    void setBackground(AppBackgroundVariant variant);

signals:
    void changed();

private:
    PreferencesStore &_prefs;
    AppBackgroundVariant _selected = AppBackgroundVariant::standard;
    bool _loaded = false;
};

// The picture of a variant drawn at size (soft shapes in the variant's colour); null for
// standard, which has no picture.
QImage backgroundPicture(AppBackgroundVariant variant, const QSize &size);

// The page every full screen stands on: the selected background layer with the content above.
class AppBackground : public QWidget {
    Q_OBJECT

public:
    explicit AppBackground(QWidget *content, QWidget *parent = nullptr, AppBackgroundService *service = nullptr);

    // The global status banners (connectivity, live location) wrap the content of every page;
    // the shell installs the factory that builds that region around a content widget.
    using BannerRegionFactory = std::function<QWidget *(QWidget *content)>;
    static void setBannerRegionFactory(BannerRegionFactory factory);
    // The banner region alone, for a page that paints its own background under a header: content
    // itself while no factory is installed.
    static QWidget *wrapInStatusBanners(QWidget *content);

    AppBackgroundVariant shownVariant() const { return _shown; }
    QWidget *content() const { return _content; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();
    AppBackgroundService *_service;
    QWidget *_content;
    AppBackgroundVariant _shown = AppBackgroundVariant::standard;
    QImage _cache;
};

// The decorative line pattern painted over coloured headers.
class ModernHeaderPattern : public QWidget {
public:
    explicit ModernHeaderPattern(QColor lineColor = Qt::white, QWidget *parent = nullptr);
    static void paintPattern(QPainter &painter, const QRectF &area, const QColor &lineColor);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor _lineColor;
};

enum class AppIconVariant { normal, design, blackWhite, whiteBlack };

struct AppIconInfo {
    AppIconVariant variant;
    QString id;
    QString alternateIconName; // empty for the default icon
    QString picture;
};

const QList<AppIconInfo> &appIconVariants();
AppIconVariant appIconById(const std::optional<QString> &id);

// Which logo the user chose for the application icon ("selected_app_icon"; read each time).
class AppIconService {
public:
    static inline const QString prefsKey = QStringLiteral("selected_app_icon");
    static QCoro::Task<AppIconVariant> getCurrentIcon(PreferencesStore &prefs);
};

} // namespace quorvel::widgets
