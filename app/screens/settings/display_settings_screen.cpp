/*
 * Holds two settings pages: one with three display switches and one for choosing the app
 * background. Both leave values and storage to a state object and redraw when it signals a change.
 * The switch page rebuilds all its rows each time and puts the keyboard focus back, while the
 * background page keeps its widgets and only refreshes the preview, the tile marks and the save
 * button. Saving a background reports the chosen variant and then closes the page.
 */
#include "screens/settings/display_settings_screen.h"

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "screens/settings/settings_switch_cards.h"
#include "services/settings/display_settings_service.h"
#include "theme/app_colors.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kDisplayTag = QStringLiteral("DisplaySettings");

// Describes one switch row. Title, text, on and off are text keys, looked up when the row or the
// message is built; on and off name the messages shown after storing.
struct SwitchSpec {
    const char *icon;
    const char *title;
    const char *text;
    const char *on;
    const char *off;
    const char *objectName;
};

// The order must match the values of Switch, because the enum is cast to an index here and the
// index back to the enum. Swapping two entries would put one switch's texts on another's value.
constexpr SwitchSpec kSwitches[] = {
    {"auto_awesome", "displayAnimationsTitle", "displayAnimationsText", "displayAnimationsOn", "displayAnimationsOff",
     "displaySwitch_animations"},
    {"badge", "displayUnitTitle", "displayUnitText", "displayUnitOn", "displayUnitOff",
     "displaySwitch_unitDescription"},
    {"info", "displayTodoTitle", "displayTodoText", "displayTodoOn", "displayTodoOff", "displaySwitch_todoInfo"},
};

QWidget *heroCard(const QString &title, const QString &text) {
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("displayHeroCard"));
    auto *row = widgets::newLayout<QHBoxLayout>(frame, {18, 16, 18, 16}, 14);
    auto *symbol = new QLabel;
    symbol->setPixmap(widgets::iconPixmap(QStringLiteral("tune"), Qt::white, 30));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *heading = new QLabel(title);
    office::setOfficeText(heading, "white-18-bold");
    texts->addWidget(heading);
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    office::setOfficeText(label, "display-hero-text");
    texts->addWidget(label);
    row->addLayout(texts, 1);
    return frame;
}

// Paints a rounded thumbnail of a background. The image has twice the pixels and a ratio of 2, so
// painting still uses logical units: a size of 76 by 104 gives 152 by 208 pixels and stays sharp
// on dense displays.
QImage thumbFor(widgets::AppBackgroundVariant variant, const QSize &size, int radius) {
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    // A new QImage has undefined content. The corners outside the clip are never painted, so they
    // must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    painter.setClipPath(clip);
    const QImage picture = widgets::backgroundPicture(variant, size);
    // Without a picture a gradient with a 28 pixel icon in the middle stands in. For 76 by 104 the
    // icon starts at 24 and 38.
    if (picture.isNull()) {
        QLinearGradient gradient(0, 0, 0, size.height());
        gradient.setColorAt(0, QColor(theme::AppColors::infoSurface));
        gradient.setColorAt(1, QColor(theme::AppColors::infoTint));
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), gradient);
        widgets::paintIcon(painter, QStringLiteral("gradient"),
                           QRectF(size.width() / 2.0 - 14, size.height() / 2.0 - 14, 28, 28),
                           QColor(theme::AppColors::textMuted));
    } else {
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), picture);
    }
    return image;
}

} // namespace

// ---- display settings --------------------------------------------------------------------------

DisplaySettingsScreen::DisplaySettingsScreen(DeviceSettingsEnvironment &env, QString organizationId,
                                             std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env), _organizationId(std::move(organizationId)),
      _state(new DisplaySettingsState(env, this)) {
    setObjectName(QStringLiteral("displaySettingsScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = page_scaffold::backHeaderBar(this, widgets::kitText("displayTitle"), widgets::kitText("displayBack"),
                                             QStringLiteral("displaySettingsBack"));
    // The lambda takes the organization id from the member, since the constructor argument has
    // been moved from. The member id is not kept as a field, so the lambda holds its own copy.
    if (_env.offersDrawer()) {
        page_scaffold::addDrawerButton(this, bar, widgets::kitText("displayMenu"),
                                       QStringLiteral("displaySettingsMenu"),
                                       [this, memberId] { _env.openDrawer(this, _organizationId, memberId); });
    }
    outer->addWidget(bar);
    _body = new QWidget;
    // The empty layout must exist before the first rebuild, which fetches it from _body and casts
    // it without a check.
    new QVBoxLayout(_body);
    outer->addWidget(new widgets::AppBackground(widgets::backgroundScroll(_body)), 1);
    connect(_state, &DisplaySettingsState::changed, this, [this] { rebuild(); });
    // The message appears once the state reports the value as stored, not at the moment of the
    // click.
    connect(_state, &DisplaySettingsState::stored, this, [this](Switch which, bool value) {
        const SwitchSpec &spec = kSwitches[int(which)];
        widgets::CustomSnackBar::showSuccess(this, widgets::kitText(value ? spec.on : spec.off));
    });
    // Comes last, after both connections. The page is not filled here directly; its first content
    // comes from a changed signal.
    _state->load();
}

// Recreates the rows from the state. While it is loading there is just a progress row, and the
// focus is not restored.
void DisplaySettingsScreen::rebuild() {
    auto *column = static_cast<QVBoxLayout *>(_body->layout());
    // The focused widget is about to be discarded, so its object name is noted beforehand. The new
    // row's switch carries the same name and can take the focus again, which keeps keyboard use
    // going after a toggle.
    QWidget *focused = focusWidget();
    const QString focusName = focused ? focused->objectName() : QString();
    page_scaffold::discardItems(column, true);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    if (_state->loading()) {
        column->addWidget(settings_cards::progressRow(), 1);
        return;
    }
    column->addWidget(heroCard(widgets::kitText("displayTitle"), widgets::kitText("displayHeroText")));
    // The bound equals the number of entries in kSwitches; a further switch needs both changed,
    // along with the enum.
    for (int i = 0; i < 3; ++i) {
        const SwitchSpec &spec = kSwitches[i];
        auto *row = settings_cards::switchRow(QString::fromLatin1(spec.icon), widgets::kitText(spec.title),
                                              widgets::kitText(spec.text), _state->value(Switch(i)), true, false);
        row->toggle()->setObjectName(QString::fromLatin1(spec.objectName));
        row->setBusy(_state->busy(Switch(i)));
        const Switch which = Switch(i);
        // Connected after the row was created with its value, so building the page does not
        // trigger a save.
        connect(row->toggle(), &QCheckBox::toggled, this, [this, which](bool checked) {
            fireAndForget(_state->save(which, checked), kDisplayTag, QStringLiteral("switch"));
        });
        column->addWidget(settings_cards::card({row}));
    }
    column->addStretch(1);
    if (!focusName.isEmpty()) {
        if (auto *again = _body->findChild<QWidget *>(focusName)) {
            again->setFocus();
        }
    }
}

// ---- background selection ----------------------------------------------------------------------

AppBackgroundSelectionScreen::AppBackgroundSelectionScreen(DeviceSettingsEnvironment &env, QWidget *parent)
    : QWidget(parent), _env(env), _state(new AppBackgroundSelectionState(env, this)) {
    setObjectName(QStringLiteral("appBackgroundSelectionScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = page_scaffold::backHeaderBar(this, widgets::kitText("backgroundTitle"), widgets::kitText("displayBack"),
                                             QStringLiteral("appBackgroundBack"));
    outer->addWidget(bar);

    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {16, 16, 16, 24}, 14);
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("backgroundPanel"));
    auto *inner = widgets::newLayout<QVBoxLayout>(panel, {16, 14, 16, 16}, 12);
    auto *heading = new QLabel(widgets::kitText("backgroundChoose"));
    office::setOfficeText(heading, "navy-17-bold");
    inner->addWidget(heading);
    _preview = new QLabel;
    _preview->setObjectName(QStringLiteral("appBackgroundPreview"));
    _preview->setFixedHeight(190);
    _preview->setAlignment(Qt::AlignCenter);
    _preview->setAccessibleName(widgets::kitText("backgroundPreview"));
    inner->addWidget(_preview);
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    // Tiles fill rows of four: index 5 lands in row 1, column 1, counted from zero.
    int index = 0;
    for (const widgets::AppBackgroundInfo &info : widgets::appBackgroundVariants()) {
        auto *tile = new QPushButton;
        tile->setObjectName(QStringLiteral("appBackgroundTile_") + info.id);
        tile->setCheckable(true);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setMinimumSize(88, 140);
        tile->setIconSize(QSize(76, 104));
        tile->setIcon(QIcon(QPixmap::fromImage(thumbFor(info.variant, QSize(76, 104), 12))));
        tile->setText(backgroundTitleFor(info.variant));
        tile->setAccessibleName(backgroundTitleFor(info.variant));
        tile->setProperty("displayBackgroundTile", true);
        // Copied by value so that the lambda does not depend on the loop's reference.
        const widgets::AppBackgroundVariant variant = info.variant;
        connect(tile, &QPushButton::clicked, this, [this, variant] { _state->select(variant); });
        grid->addWidget(tile, index / 4, index % 4);
        // Appended in the order of the variants, which refresh() relies on when it matches tiles
        // by index.
        _tiles.append(tile);
        ++index;
    }
    inner->addLayout(grid);
    column->addWidget(panel);
    _saveButton = widgets::primaryButton(widgets::kitText("backgroundSave"), QColor(theme::AppColors::brand),
                                         QStringLiteral("appBackgroundSave"));
    _saveButton->setIcon(widgets::icon(QStringLiteral("save"), Qt::white, 18));
    connect(_saveButton, &QPushButton::clicked, this, [this] { _state->save(); });
    column->addWidget(_saveButton);
    column->addStretch(1);
    outer->addWidget(new widgets::AppBackground(widgets::backgroundScroll(body)), 1);
    // Draws the initial selection; the stored one follows once load() has finished and the state
    // signals it.
    refresh();

    connect(_state, &AppBackgroundSelectionState::changed, this, [this] { refresh(); });
    // The order matters: the message and savedVariant go out first, because popTop takes this page
    // away.
    connect(_state, &AppBackgroundSelectionState::saved, this, [this](widgets::AppBackgroundVariant variant) {
        widgets::CustomSnackBar::showSuccess(this, widgets::kitText("backgroundSaved"));
        emit savedVariant(variant);
        nav::popTop(this);
    });
    fireAndForget(_state->load(), QStringLiteral("AppBackground"), QStringLiteral("load"));
}

// Any language other than English gets the German title.
QString AppBackgroundSelectionScreen::backgroundTitleFor(widgets::AppBackgroundVariant variant) {
    const widgets::AppBackgroundInfo &info = widgets::backgroundInfo(variant);
    return widgets::KitEnvironment::isEnglish() ? info.titleEnglish : info.titleGerman;
}

void AppBackgroundSelectionScreen::refresh() {
    // An unknown width counts as 600, and anything below 240 is raised to it: 0 gives 600, 180
    // gives 240 and 500 stays 500. The height of 190 matches the label's fixed height.
    const int width = std::max(240, _preview->width() > 0 ? _preview->width() : 600);
    _preview->setPixmap(QPixmap::fromImage(thumbFor(_state->selected(), QSize(width, 190), 18)));
    const QList<widgets::AppBackgroundInfo> &variants = widgets::appBackgroundVariants();
    for (int i = 0; i < _tiles.size(); ++i) {
        // A click toggles a checkable tile by itself, so every tile is set again from the state
        // and exactly the selected variant stays marked. setChecked does not emit clicked, so this
        // does not call select() again.
        _tiles[i]->setChecked(variants[i].variant == _state->selected());
    }
    _saveButton->setEnabled(!_state->saving());
}

} // namespace quorvel
