/*
 * Shows the radio names as a list of cards with a menu each, drawn wholly from a state object. The
 * state holds the names and the loading flag, and runs edits and removals as coroutines that the
 * screen starts without waiting for them. When the state emits changed, rebuild clears the body
 * and lays it out again, so the widgets hold no data of their own.
 */
#include "screens/radio_protocol/radio_protocol_aliases_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/radio_protocol/radio_protocol_aliases_state.h"
#include "screens/radio_protocol/radio_protocol_dialogs.h"
#include "screens/radio_protocol/radio_protocol_kit.h"
#include "screens/radio_protocol/radio_protocol_voice_profiles_screen.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

// The dialogs must exist before the state, which receives them by reference.
RadioProtocolAliasesScreen::RadioProtocolAliasesScreen(std::shared_ptr<RadioProtocolScreenContext> context,
                                                       QString organizationId, QString memberId, QWidget *parent)
    : QWidget(parent), _ctx(std::move(context)), _dialogs(std::make_unique<RadioProtocolDialogs>(this)) {
    setObjectName(QStringLiteral("radio_protocol_aliases"));
    _state = new RadioProtocolAliasesState(_ctx, std::move(organizationId), std::move(memberId), *_dialogs, this);
    QToolButton *voices = rpAction(QStringLiteral("record_voice_over"), rpText("radioLogVoicesTitle"),
                                   QStringLiteral("radio_names_voices"));
    connect(voices, &QToolButton::clicked, this, [this] {
        // The ids were moved into the state above, so they are read back from it rather than from
        // the emptied parameters.
        nav::push(this, new RadioProtocolVoiceProfilesScreen(_ctx, _state->organizationId(), _state->memberId()),
                  false);
    });
    QToolButton *add = rpAction(QStringLiteral("add"), rpText("radioLogAddName"), QStringLiteral("radio_names_add"));
    connect(add, &QToolButton::clicked, _state,
            [this] { fireAndForget(_state->edit(std::nullopt), kRadioScreensTag, QStringLiteral("add name")); });
    // _body is null until this call, so the first rebuild has to come after it.
    rpFrame(this, rpText("radioLogNamesTitle"), {voices, add}, _body);
    connect(_state, &RadioProtocolAliasesState::changed, this, &RadioProtocolAliasesScreen::rebuild);
    rebuild();
}

// The state is also a child of this widget, but Qt deletes children only in the base destructor,
// after the members. Left to that, it would outlive _dialogs, to which it was given a reference.
RadioProtocolAliasesScreen::~RadioProtocolAliasesScreen() {
    // The state's coroutines end before the dialogs they may be waiting on.
    delete _state;
    _state = nullptr;
}

// Runs once at construction and then on every change of the state. Pointers to widgets inside the
// body must not be kept from one run to the next.
void RadioProtocolAliasesScreen::rebuild() {
    rpClear(_body);
    if (_state->loading()) {
        _body->addStretch(1);
        _body->addWidget(rpSpinner(rpText("radioLogNamesTitle")), 0, Qt::AlignCenter);
        _body->addStretch(1);
        // While loading, neither the hints nor the names are added, so an unfinished load does not
        // show as an empty list.
        return;
    }
    _body->addWidget(rpHint(QStringLiteral("info_outline"), rpText("radioLogNamesInfo")));
    if (_state->aliases().isEmpty()) {
        _body->addWidget(rpHint(QStringLiteral("record_voice_over"), rpText("radioLogNoNames")));
    }
    for (const RadioProtocolAlias &alias : _state->aliases()) {
        // Two aliases "A" and "B" give "A, B", which serves as the card's second line and as the
        // end of its accessible name.
        const QString subtitle = alias.aliases.join(QStringLiteral(", "));
        auto *row = new QWidget;
        auto *line = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0});
        QPushButton *card = rpTapCard(QStringLiteral("radio_name_") + alias.id,
                                      alias.canonicalLabel + QStringLiteral(", ") + subtitle, Qt::white, row);
        QHBoxLayout *cardRow = rpCardRow(card);
        auto *texts = new QVBoxLayout;
        texts->addWidget(rpLabel(alias.canonicalLabel, "cardTitle", card));
        texts->addWidget(rpLabel(subtitle, "secondary", card));
        cardRow->addLayout(texts, 1);
        rpPassClicks(card);
        // The alias is captured by value, because the loop's reference ends with this run while
        // the click comes later. With the state as context, no click reaches it after its
        // deletion.
        connect(card, &QPushButton::clicked, _state,
                [this, alias] { fireAndForget(_state->edit(alias), kRadioScreensTag, QStringLiteral("edit name")); });
        line->addWidget(card, 1);
        auto *more = new QToolButton(row);
        more->setObjectName(QStringLiteral("radio_name_menu_") + alias.id);
        more->setIcon(widgets::icon(QStringLiteral("more_vert"), QColor(theme::AppColors::textSecondary), 22));
        more->setAccessibleName(rpText("radioLogActionsFor").arg(alias.canonicalLabel));
        more->setToolTip(more->accessibleName());
        // The button has no action of its own, so a press opens the menu at once.
        more->setPopupMode(QToolButton::InstantPopup);
        more->setFixedSize(40, 40);
        // setMenu does not take ownership, so the button is made the parent and the menu is
        // deleted with it.
        auto *menu = new QMenu(more);
        QAction *editAction = menu->addAction(rpText("radioLogEdit"));
        QAction *deleteAction = menu->addAction(rpText("radioLogDelete"));
        connect(editAction, &QAction::triggered, _state,
                [this, alias] { fireAndForget(_state->edit(alias), kRadioScreensTag, QStringLiteral("edit name")); });
        // Removal needs only the id, so the rest of the alias is not copied.
        connect(deleteAction, &QAction::triggered, _state, [this, id = alias.id] {
            fireAndForget(_state->remove(id), kRadioScreensTag, QStringLiteral("delete name"));
        });
        more->setMenu(menu);
        line->addWidget(more);
        _body->addWidget(row);
    }
    // Takes up the spare height, so a short list stays at the top.
    _body->addStretch(1);
}

} // namespace quorvel
