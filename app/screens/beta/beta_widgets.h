#pragma once

#include "models/beta_feature.h"
#include "theme/app_colors.h"
#include "widgets/material_icons.h"

#include <QColor>
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace quorvel::widgets {
class AppHeaderBar;
}

namespace quorvel::beta {

inline const QColor kBetaNavy(theme::AppColors::brand);

// The glyph name of a catalogue feature's icon; a key outside the catalogue gets the flask.
QString betaFeatureIcon(const std::optional<BetaFeature> &feature);
// A white rounded card with a column layout.
QFrame *betaCard(const QString &objectName, QVBoxLayout **column);
// The beta screens' header: back, the title, and the menu button (when onMenu is given).
widgets::AppHeaderBar *betaHeader(QWidget *page, const QString &title, const QString &prefix,
                                  std::function<void()> onMenu, QToolButton **menuButton = nullptr);
// A screen body on the app background: a centred spinner while loading, else a scrolling column.
struct BetaBody {
    QWidget *root = nullptr;
    QWidget *spinner = nullptr;
    QWidget *scroll = nullptr;
    QVBoxLayout *column = nullptr;
};
BetaBody betaScrollBody(const QString &prefix);
// A word-wrapped label whose look is the sheet's QLabel[betaText="look"] rule.
QLabel *betaLabel(const QString &text, const char *look, const QString &objectName = {}, QWidget *parent = nullptr);
// An icon in a tinted rounded square.
QWidget *betaIconTile(const QString &icon, const QColor &colour, int size = 40);

} // namespace quorvel::beta
