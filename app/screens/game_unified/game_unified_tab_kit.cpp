/*
 * Builds the framed cards, field tiles, wrapping labels, centred messages and two-widget rows from
 * which tabs put together their pages. Looks are not set here: each piece gets an object name, a
 * role or an accent property for the application's style sheet to match. Names of inner parts come
 * from the name passed in, with endings such as _title, _label and _error, so changing an ending
 * also affects style rules or lookups that use it. Whatever is passed in as content becomes a
 * child of the piece that holds it.
 */
#include "screens/game_unified/game_unified_tab_kit.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvel::workspace_kit {

QString tx(const char *key) {
    return widgets::kitText(key);
}

Card::Card(const QString &objectName, const QString &title, std::optional<QString> icon, QColor accent, QWidget *parent)
    : QFrame(parent) {
    setObjectName(objectName);
    setAttribute(Qt::WA_StyledBackground);
    theme::AppTheme::setRole(this, "workspaceCard");
    _column = widgets::newLayout<QVBoxLayout>(this, {16, 14, 16, 16}, 10);
    // Without a title there is no head row at all, so an icon passed with an empty title is not
    // shown.
    if (!title.isEmpty()) {
        auto *head = new QHBoxLayout;
        head->setSpacing(8);
        if (icon) {
            auto *mark = new QLabel(this);
            mark->setPixmap(widgets::iconPixmap(*icon, accent, 20));
            mark->setFixedSize(22, 22);
            head->addWidget(mark);
        }
        auto *heading = new QLabel(title, this);
        heading->setObjectName(objectName + QStringLiteral("_title"));
        // The sheet has the accents of the cards: the brand's, and the home and guest teams'.
        const QRgb rgb = accent.rgb();
        // Only the opaque RGB values are compared, so alpha makes no difference. An accent that
        // matches neither team colour still tints the icon, but the heading then gets the brand
        // look.
        heading->setProperty("accent", rgb == QColor(theme::AppColors::teamHomeText).rgb()   ? "home"
                                       : rgb == QColor(theme::AppColors::dangerStrong).rgb() ? "guest"
                                                                                             : "brand");
        theme::AppTheme::setRole(heading, "workspaceCardTitle");
        // The stretch gives the heading all the remaining width and keeps the icon at the leading
        // edge.
        head->addWidget(heading, 1);
        _column->addLayout(head);
    }
}

FieldTile::FieldTile(const QString &objectName, const QString &label, QWidget *field, QWidget *parent)
    : QFrame(parent), _field(field) {
    setObjectName(objectName);
    setAttribute(Qt::WA_StyledBackground);
    theme::AppTheme::setRole(this, "workspaceFieldTile");
    setMinimumHeight(64);
    auto *column = widgets::newLayout<QVBoxLayout>(this, {12, 8, 12, 8}, 4);
    auto *caption = new QLabel(label, this);
    caption->setObjectName(objectName + QStringLiteral("_label"));
    theme::AppTheme::setRole(caption, "workspaceFieldCaption");
    caption->setBuddy(field);
    column->addWidget(caption);
    field->setParent(this);
    column->addWidget(field);
    // A name that the caller has already given the field wins over the caption.
    if (field->accessibleName().isEmpty()) {
        field->setAccessibleName(label);
    }
    // While hidden, the error line takes no room in the column; the tile grows only when an error
    // shows.
    _error = new QLabel(this);
    _error->setObjectName(objectName + QStringLiteral("_error"));
    theme::AppTheme::setRole(_error, "workspaceFieldError");
    _error->setWordWrap(true);
    _error->hide();
    column->addWidget(_error);
}

// An empty text clears the error and hides its line again.
void FieldTile::setError(const QString &text) {
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

QLabel *label(const QString &text, const QString &objectName, QWidget *parent) {
    auto *shown = new QLabel(text, parent);
    shown->setObjectName(objectName);
    shown->setWordWrap(true);
    return shown;
}

// The label fills the box inside its margins and centres its text there, so a caller that adds the
// box with a stretch gets the message in the middle of the free space.
QWidget *centredMessage(const QString &text, const QString &objectName, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = widgets::newLayout<QVBoxLayout>(box, {16, 48, 16, 48});
    auto *shown = label(text, objectName, box);
    theme::AppTheme::setRole(shown, "workspaceCentredMessage");
    shown->setAlignment(Qt::AlignCenter);
    column->addWidget(shown);
    return box;
}

// The direction is fixed when the pair is built; a caller whose width crosses its compact limit
// has to build a new one.
QWidget *responsivePair(bool compact, QWidget *first, QWidget *second, QWidget *parent) {
    auto *box = new QWidget(parent);
    QBoxLayout *layout =
        compact ? static_cast<QBoxLayout *>(new QVBoxLayout(box)) : static_cast<QBoxLayout *>(new QHBoxLayout(box));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Side by side, the top alignment lets the shorter widget keep its own height instead of being
    // stretched to match its neighbour. Stacked, no alignment is set, so both fill the width.
    layout->addWidget(first, 1, compact ? Qt::Alignment() : Qt::AlignTop);
    layout->addWidget(second, 1, compact ? Qt::Alignment() : Qt::AlignTop);
    return box;
}

} // namespace quorvel::workspace_kit
