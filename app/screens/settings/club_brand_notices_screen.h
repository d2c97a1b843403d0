#pragma once

#include "screens/settings/club_brand_notices_state.h"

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

    ClubBrandNoticesState &state() { return *_state; }

    // Only web addresses leave the application.
    static bool isWebAddress(const QUrl &url);

private:
    void rebuild();

    ClubBrandingService &_clubs;
    ClubBrandNoticesState *_state;
    std::function<void(const QUrl &)> _openExternally;
    QToolButton *_reload = nullptr;
    QVBoxLayout *_cards = nullptr;
};

} // namespace quorvel
