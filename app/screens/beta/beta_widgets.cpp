/*
 * Builds the parts the beta screens share: header, cards, labels, icon tiles and the scrolling
 * body. The functions hand back plain widgets without state of their own; looks come from the
 * style sheet through properties, and object names are put together from a prefix the caller
 * gives. Where a caller needs an inner part, such as a card's column or the body's spinner, it
 * gets a pointer to it beside the outer widget.
 */
#include "screens/beta/beta_widgets.h"

#include "screens/auth/sign_in_context.h"
#include "screens/beta/beta_texts.h"
#include "screens/settings/page_scaffold.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/form_kit.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::beta {

QString betaFeatureIcon(const std::optional<BetaFeature> &feature) {
    if (!feature) {
        return QStringLiteral("science_outlined");
    }
    switch (feature->icon) {
    case BetaFeatureIcon::wallpaperOutlined:
        return QStringLiteral("wallpaper_outlined");
    case BetaFeatureIcon::graphicEqOutlined:
        return QStringLiteral("graphic_eq_outlined");
    }
    // Reached when the icon holds a value outside the cases above; the flask stands in as it does
    // for no feature.
    return QStringLiteral("science_outlined");
}

QFrame *betaCard(const QString &objectName, QVBoxLayout **column) {
    auto *card = new QFrame;
    card->setObjectName(objectName);
    // The style sheet selects on this property. Qt does not look at the sheet again when a
    // property changes later, so it is set before the card is first shown.
    card->setProperty("betaCard", true);
    auto *layout = widgets::newLayout<QVBoxLayout>(card, {16, 14, 16, 14}, 8);
    // A caller that needs no access to the layout may pass null.
    if (column) {
        *column = layout;
    }
    return card;
}

widgets::AppHeaderBar *betaHeader(QWidget *page, const QString &title, const QString &prefix,
                                  std::function<void()> onMenu, QToolButton **menuButton) {
    widgets::AppHeaderBar *bar =
        page_scaffold::backHeaderBar(page, title, betaText("betaBack"), prefix + QStringLiteral("_back"));
    if (onMenu) {
        auto *menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), betaText("betaMenu"),
                                                       prefix + QStringLiteral("_menu"), bar);
        bar->addAction(menu);
        // The page is the connection's context, so a click cannot reach onMenu once the page is
        // gone.
        QObject::connect(menu, &QToolButton::clicked, page, [onMenu] { onMenu(); });
        if (menuButton) {
            *menuButton = menu;
        }
    }
    return bar;
}

BetaBody betaScrollBody(const QString &prefix) {
    BetaBody body;
    auto *host = new QWidget;
    auto *hostColumn = widgets::newLayout<QVBoxLayout>(host, {0, 0, 0, 0});
    body.spinner = new widgets::BusySpinner(kBetaNavy, 32, host);
    body.spinner->setObjectName(prefix + QStringLiteral("_loading"));
    body.spinner->setAccessibleName(betaText("betaLoading"));
    hostColumn->addWidget(body.spinner, 0, Qt::AlignCenter);
    auto *scroll = widgets::plainScrollArea(host);
    auto *content = new QWidget;
    content->setObjectName(prefix + QStringLiteral("_content"));
    body.column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);
    scroll->setWidget(content);
    // Spinner and scroll area sit in the same column, and nothing is hidden here: the caller shows
    // one and hides the other as its loading flag changes.
    hostColumn->addWidget(scroll, 1);
    body.scroll = scroll;
    body.root = new widgets::AppBackground(host);
    return body;
}

QLabel *betaLabel(const QString &text, const char *look, const QString &objectName, QWidget *parent) {
    return widgets::lookLabel(text, "betaText", look, parent, objectName);
}

namespace {

// The tile's ground is the caller's colour at 12 %, painted under the icon.
class BetaIconTileLabel final : public QLabel {
public:
    explicit BetaIconTileLabel(const QColor &colour) : _ground(theme::withOpacity(colour, 0.12)) {}

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_ground);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        // The painter has to end before the base class paints, because QLabel opens its own
        // painter on the same widget and Qt allows one at a time.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QColor _ground;
};

} // namespace

QWidget *betaIconTile(const QString &icon, const QColor &colour, int size) {
    auto *tile = new BetaIconTileLabel(colour);
    tile->setFixedSize(size, size);
    tile->setAlignment(Qt::AlignCenter);
    // The icon takes three fifths of the tile in whole pixels: 40 gives 24, and 44 gives 132 / 5 =
    // 26.
    tile->setPixmap(widgets::iconPixmap(icon, colour, size * 3 / 5));
    return tile;
}

} // namespace quorvel::beta
