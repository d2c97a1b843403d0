#pragma once

#include "utils/lifetime_guard.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QToolButton;
class QVBoxLayout;

namespace quorvel {

class ClubBrandingService;

// The trademark and logo notices: the published club logos with links to the clubs' websites.
class ClubBrandNoticesScreen : public QWidget {
    Q_OBJECT

public:
    // openExternally hands a web address to the browser.
    ClubBrandNoticesScreen(ClubBrandingService &clubs, std::function<void(const QUrl &)> openExternally,
                           QWidget *parent = nullptr);

    QToolButton *reloadButton() const { return _reload; }
    bool reloading() const { return _reloading; }
    QCoro::Task<void> reload();

    // Only web addresses leave the application.
    static bool isWebAddress(const QUrl &url);

private:
    void rebuild();

    ClubBrandingService &_clubs;
    std::function<void(const QUrl &)> _openExternally;
    QToolButton *_reload = nullptr;
    QVBoxLayout *_cards = nullptr;
    bool _reloading = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
