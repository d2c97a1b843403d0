/*
 * Prepares what the game overview shows and checks what is typed into it. The summary card's
 * inputs are merged from the stored game and the unsaved form, and the two validators return a
 * text key for the error, or null when the input passes. For a two-leg tie, the texts are worked
 * out first and then handed to a separate builder, so the wording does not depend on any widget.
 */
#include "screens/game_unified/game_unified_overview_cards.h"

#include "models/cup_tie_calculator.h"
#include "screens/game_unified/game_unified_tab_kit.h"
#include "theme/app_colors.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::workspace_overview {

namespace overview_detail {

// Text of blanks only counts as not typed and falls back to the stored value. A typed value is
// returned trimmed, a stored one as it is.
QString overviewTypedOrStored(const QString &typed, const QString &stored) {
    const QString trimmed = typed.trimmed();
    return trimmed.isEmpty() ? stored : trimmed;
}

// A missing abbreviation and a blank one are treated alike: both give the full name.
QString overviewShortOrName(const std::optional<QString> &abbreviation, const QString &name) {
    const QString trimmed = abbreviation.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? name : trimmed;
}

} // namespace overview_detail

using namespace overview_detail;

// Goes through the ISO date, so 2025-03-09 becomes 09.03.2025. A game without a date, or with one
// that doesn't parse, gives an empty string, which callers replace with their own placeholder or
// typed text.
QString gameDateText(const Game &game) {
    if (!game.gameDate) {
        return {};
    }
    const QDate day = QDate::fromString(game.gameDate->toIsoDate(), Qt::ISODate);
    return day.isValid() ? day.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// Date, time, location and security category prefer the form, so unsaved edits show at once. Team
// names and abbreviations come from the stored game alone.
GameUnifiedSummaryCard::Inputs designOverview(const Game &current, const workspace_edit::GameDataForm &form,
                                              bool compact) {
    GameUnifiedSummaryCard::Inputs in;
    in.date = overviewTypedOrStored(form.gameDate, gameDateText(current));
    in.time = overviewTypedOrStored(form.gameTime, current.gameTime.value_or(QString()));
    in.location = overviewTypedOrStored(form.location, current.location.value_or(QString()));
    in.securityCategory = form.securityCategory ? form.securityCategory : current.securityCategory;
    in.homeTeam = current.homeTeam;
    in.awayTeam = current.guestTeam;
    in.homeAbbreviation = overviewShortOrName(current.homeAbbreviation, current.homeTeam);
    in.awayAbbreviation = overviewShortOrName(current.guestAbbreviation, current.guestTeam);
    in.compact = compact;
    return in;
}

// Checks only that there is a text, not its format.
const char *gameInfoDateError(const QString &text) {
    return text.isEmpty() ? "wsOverviewDateRequired" : nullptr;
}

// The checks run from coarse to fine, so each error names the first thing wrong. 9:05 passes, 9:5
// fails the format for want of a second minute digit, and 24:00 has the right format but an hour
// above 23.
const char *gameInfoTimeError(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return "wsOverviewTimeRequired";
    }
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch()) {
        return "wsOverviewTimeFormat";
    }
    // The pattern guarantees one or two digits in each group, so toInt() can neither fail nor
    // overflow here.
    if (match.captured(1).toInt() > 23 || match.captured(2).toInt() > 59) {
        return "wsOverviewTimeInvalid";
    }
    return nullptr;
}

// The card points at the other leg: the second leg links to the first, and any other leg number, a
// missing one included, links to the second.
TwoLegTieCardTexts twoLegTieCardTexts(const Game &current, const TwoLegGameTieResult &tie) {
    const bool secondLeg = current.legNumber.value_or(0) == 2;
    TwoLegTieCardTexts texts;
    texts.linked = secondLeg ? tie.firstLeg : tie.secondLeg;
    texts.title = widgets::kitText(secondLeg ? "wsTieFirstLeg" : "wsTieSecondLeg");
    const Game &linked = texts.linked;
    const QString date = gameDateText(linked);
    const QString time = linked.gameTime.value_or(QString()).trimmed();
    const QString location = linked.location.value_or(QString()).trimmed();
    // A missing date or location shows as a dash, as in "A – B · 09.03.2025 19:30 · —".
    texts.game = linked.homeTeam + QStringLiteral(" – ") + linked.guestTeam + QStringLiteral(" · ") +
                 (date.isEmpty() ? QStringLiteral("—") : date) + QLatin1Char(' ') + time + QStringLiteral(" · ") +
                 (location.isEmpty() ? QStringLiteral("—") : location);
    // The legs go in as first and second whichever game is open, so the aggregate is the same on
    // both games' cards.
    const CupTieResult result = CupTieCalculator::calculate(tie.firstLeg, tie.secondLeg, false);
    texts.aggregate = widgets::kitText("wsTieTotal") + result.aggregate();
    if (tie.tie.awayGoalsRule) {
        texts.aggregate += widgets::kitText("wsTieAwayGoals");
    }
    return texts;
}

// Without an openLinked callback the card has no button and is for reading only. The card belongs
// to parent; with a null parent the caller has to take ownership.
QWidget *buildTwoLegTieCard(const TwoLegTieCardTexts &texts, std::function<void(const Game &)> openLinked,
                            QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("game_unified_tie_card"));
    auto *row = widgets::newLayout<QHBoxLayout>(card, {16, 12, 8, 12}, 12);
    auto *icon = new QLabel(card);
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("sync_alt"), QColor(theme::AppColors::brand), 24));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(workspace_kit::label(texts.title, QStringLiteral("game_unified_tie_title"), card));
    // Created empty because the cut needs the label's own font metrics. The limit is 2 * 420 = 840
    // pixels of text, and the tooltip keeps the uncut line.
    QLabel *game = workspace_kit::label(QString(), QStringLiteral("game_unified_tie_game"), card);
    // At most two lines: the text is cut to what two lines of the card's width hold.
    game->setText(game->fontMetrics().elidedText(texts.game, Qt::ElideRight, 2 * 420));
    game->setToolTip(texts.game);
    lines->addWidget(game);
    lines->addWidget(workspace_kit::label(texts.aggregate, QStringLiteral("game_unified_tie_aggregate"), card));
    row->addLayout(lines, 1);
    if (openLinked) {
        auto *open = new QToolButton(card);
        open->setObjectName(QStringLiteral("game_unified_tie_open"));
        const QString tip = widgets::kitText("wsTieOpen");
        open->setToolTip(tip);
        // The tooltip is German in both languages; the screen reader gets the active language.
        open->setAccessibleName(widgets::kitText("wsTieOpenName"));
        open->setIcon(widgets::icon(QStringLiteral("chevron_right"), QColor(theme::AppColors::brand), 22));
        open->setIconSize(QSize(22, 22));
        open->setFixedSize(36, 36);
        open->setAutoRaise(true);
        open->setFocusPolicy(Qt::StrongFocus);
        open->setCursor(Qt::PointingHandCursor);
        // The click comes long after this function returned, when texts may be gone, so the
        // handler keeps its own copy of the game.
        const Game linked = texts.linked;
        QObject::connect(open, &QToolButton::clicked, card, [openLinked, linked] { openLinked(linked); });
        row->addWidget(open, 0, Qt::AlignVCenter);
    }
    return card;
}

} // namespace quorvel::workspace_overview
