/*
 * Builds the form that closes a match day and hands what is typed in it, still as text, to
 * GameFinishState, which checks it, asks and writes. The constructor lays out the widgets, fills
 * them from the state's copy of the game, connects the state's signals and starts the read of the
 * stored comment last. A tap on the finish button runs finish(); the state then calls back into
 * confirmFinish() and reports through its signals. _commentTouched decides whether a comment goes
 * along at all. On both ways out the opener hears the outcome through _done before the screen is
 * popped.
 */
#include "screens/planning/game_finish_screen.h"

#include "screens/core/navigation.h"
#include "screens/planning/planning_widgets.h"
#include "screens/settings/page_scaffold.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/form_kit.h"
#include "widgets/height_in_lines.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/question_options.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

using planning_ui::text;

namespace {

// An unset value becomes an empty field, so a stored 0 reads "0" as entered text, while an unknown
// score shows just the grey placeholder.
QString numberText(const std::optional<qint64> &value) {
    return value ? QString::number(*value) : QString();
}

// Digits only, also when text is pasted. Its size is the settings sheet's, by name.
QLineEdit *numberField(const char *name, const QString &accessibleName, QWidget *parent) {
    auto *field = planning_ui::lineEdit(QString::fromLatin1(name), accessibleName, parent);
    // The pattern also matches an empty text, so a field can be cleared again; whether a blank
    // entry may be finished with is decided by the state, not here.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), field));
    field->setPlaceholderText(QStringLiteral("0"));
    field->setAlignment(Qt::AlignCenter);
    // This merely suggests a keypad to on-screen keyboards; the validator is what keeps other
    // characters out.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    return field;
}

// A section card of the form around one row of fields, 12 apart; the fields go into the returned row.
QWidget *finishFieldRow(QVBoxLayout *column, QString icon, const QString &title, QWidget *content) {
    // sectionCard() sets this pointer through its third argument, so the card has to be made
    // before the row can be added to it.
    QVBoxLayout *section = nullptr;
    column->addWidget(planning_ui::sectionCard(icon, title, &section, content));
    auto *row = new QWidget(content);
    // Both callers cast row->layout() to QHBoxLayout without a check, so another layout type here
    // means changing them too.
    widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0}, 12);
    section->addWidget(row);
    return row;
}

} // namespace

// The state receives *this as its prompts while the screen is still being built. That works
// because its constructor just stores the reference; it must not ask anything before start() or
// finish() is called.
GameFinishScreen::GameFinishScreen(PlanningEnvironment &env, Game game, std::optional<QString> actorMemberId,
                                   std::function<void(bool)> done, QWidget *parent)
    : QWidget(parent), _state(new GameFinishState(env, *this, std::move(game), std::move(actorMemberId), this)),
      _done(std::move(done)) {
    setObjectName(QStringLiteral("gameFinishScreen"));
    // The parameter has been moved into the state by now, so the game has to be read from there.
    const Game &match = _state->game();
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = new widgets::AppHeaderBar(text("planningFinishTitle"), this);
    bar->setCenterTitle(true);
    auto *back = widgets::AppHeaderBar::makeButton(QStringLiteral("arrow_back"), text("planningBack"),
                                                   QStringLiteral("gameFinishBack"), bar);
    bar->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] {
        if (_done) {
            _done(false);
        }
        nav::popTop(this);
    });
    outer->addWidget(bar);

    auto *scroll = widgets::plainScrollArea();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("gameFinishContent"));
    content->setMaximumWidth(720);
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);
    column->addWidget(planning_ui::plainLabel(text("planningFinishIntro"), "slate-15", content));

    // The game in one card.
    QVBoxLayout *summary = nullptr;
    column->addWidget(planning_ui::sectionCard(
        QStringLiteral("sports_soccer"), match.homeTeam + QStringLiteral(" vs ") + match.guestTeam, &summary, content));
    QStringList detail;
    // Day and place are each optional and the separator comes from the join: with both the line
    // reads "day · place", with one it stands alone, and with neither there is no line. A place of
    // blanks counts as missing.
    if (match.gameDate) {
        detail << planning_ui::dayText(match.gameDate->toQDateTime());
    }
    if (match.location && !match.location->trimmed().isEmpty()) {
        detail << *match.location;
    }
    if (!detail.isEmpty()) {
        summary->addWidget(planning_ui::plainLabel(detail.join(QStringLiteral(" · ")), "body-14", content));
    }

    QWidget *scoreRow = finishFieldRow(column, QStringLiteral("sports_soccer"), text("planningFinishResult"), content);
    auto *scoreLine = static_cast<QHBoxLayout *>(scoreRow->layout());
    _homeGoals = numberField("gameFinishHomeGoals", match.homeTeam, scoreRow);
    _guestGoals = numberField("gameFinishGuestGoals", match.guestTeam, scoreRow);
    auto teamBox = [scoreRow](const QString &team, QLineEdit *field) {
        QWidget *box = planning_ui::labelled(team, field, scoreRow);
        // The first label in the box is taken as the caption. Its height is capped at two lines
        // and 4 pixels more, so with a line spacing of 18 it gets 18 * 2 + 4 = 40 and a long team
        // name cannot push the score field further down.
        if (auto *caption = box->findChild<QLabel *>()) {
            caption->setAlignment(Qt::AlignCenter);
            caption->setMaximumHeight(caption->fontMetrics().lineSpacing() * 2 + 4);
        }
        return box;
    };
    // Both team boxes carry the same stretch and the colon has none, so spare width is shared
    // evenly between the two sides.
    scoreLine->addWidget(teamBox(match.homeTeam, _homeGoals), 1);
    scoreLine->addWidget(planning_ui::plainLabel(QStringLiteral(":"), "ink-30-bold", scoreRow));
    scoreLine->addWidget(teamBox(match.guestTeam, _guestGoals), 1);

    QWidget *spectatorRow =
        finishFieldRow(column, QStringLiteral("person_outline"), text("planningFinishSpectators"), content);
    auto *spectatorLine = static_cast<QHBoxLayout *>(spectatorRow->layout());
    _total = numberField("gameFinishTotalSpectators", text("planningFinishTotal"), spectatorRow);
    _guests = numberField("gameFinishGuestSpectators", text("planningFinishGuests"), spectatorRow);
    spectatorLine->addWidget(planning_ui::labelled(text("planningFinishTotal"), _total, spectatorRow), 1);
    spectatorLine->addWidget(planning_ui::labelled(text("planningFinishGuests"), _guests, spectatorRow), 1);

    QVBoxLayout *commentBox = nullptr;
    column->addWidget(
        planning_ui::sectionCard(QStringLiteral("description"), text("planningFinishComment"), &commentBox, content));
    _comment = new QPlainTextEdit(content);
    _comment->setObjectName(QStringLiteral("gameFinishComment"));
    _comment->setAccessibleName(text("planningFinishComment"));
    _comment->setPlaceholderText(text("planningFinishCommentHint"));
    // Tab moves on to the next control instead of putting a tab character into the comment.
    _comment->setTabChangesFocus(true);
    widgets::setHeightInLines(_comment, 3, 6, 20);
    commentBox->addWidget(_comment);

    auto *info = planning_ui::plainLabel(text("planningFinishInfo"), "planning-finish-info", content);
    info->setObjectName(QStringLiteral("gameFinishInfo"));
    column->addWidget(info);

    _finish = widgets::AppPopup::makePrimaryButton(text("planningFinishButton"), std::nullopt, content);
    _finish->setObjectName(QStringLiteral("gameFinishButton"));
    _finish->setIcon(widgets::icon(QStringLiteral("check_circle_outline"), Qt::white, 20));
    _finish->setMinimumHeight(46);
    column->addWidget(_finish);
    column->addStretch(1);

    // The content is at most 720 wide; this wrapper takes the width of the scroll area so that the
    // form can sit in the middle of a wide window.
    auto *centre = new QWidget;
    centre->setObjectName(QStringLiteral("gameFinishCentre"));
    auto *centreRow = widgets::newLayout<QHBoxLayout>(centre, {0, 0, 0, 0});
    centreRow->addWidget(content, 1, Qt::AlignHCenter);
    scroll->setWidget(centre);
    outer->addWidget(new widgets::AppBackground(scroll), 1);

    _homeGoals->setText(numberText(match.homeScore));
    _guestGoals->setText(numberText(match.guestScore));
    _total->setText(numberText(match.totalSpectators));
    _guests->setText(numberText(match.guestSpectators));
    // This fires on a change made by code as well as by typing. Text that was typed and deleted
    // again still counts as touched, so finish() then sends an empty comment rather than none.
    connect(_comment, &QPlainTextEdit::textChanged, this, [this] { _commentTouched = true; });
    connect(_finish, &QPushButton::clicked, this, &GameFinishScreen::finish);
    connect(_state, &GameFinishState::savingChanged, this, &GameFinishScreen::showSaving);
    connect(_state, &PlanningState::notice, this,
            [this](PlanningNoticeKind kind, const QString &message) { planning_ui::showNotice(this, kind, message); });
    connect(_state, &GameFinishState::storedComment, this, [this](const QString &stored) {
        // What the member typed meanwhile stays.
        if (!_commentTouched) {
            _comment->setPlainText(stored);
            // The order matters: setPlainText() has just raised the flag through textChanged.
            // Reset before it, the flag would stay up and the stored comment would be sent back as
            // if the member had written it.
            _commentTouched = false;
        }
    });
    connect(_state, &GameFinishState::finished, this, [this] {
        if (_done) {
            // The callback runs from a local, so the function being executed no longer belongs to
            // the screen.
            auto done = std::move(_done);
            done(true);
        }
        nav::popTop(this);
    });
    // This stays last because an answer that is ready at once would be emitted inside this call,
    // before a later connect could catch it.
    _state->start();
}

// Gathers the raw texts and checks nothing itself; refusals, errors and success come back through
// the state's signals.
void GameFinishScreen::finish() {
    GameFinishInput input{_homeGoals->text(), _guestGoals->text(), _total->text(), _guests->text(), std::nullopt};
    if (_commentTouched) {
        input.comment = _comment->toPlainText();
    }
    fireAndForget(_state->finish(std::move(input)), QStringLiteral("[GameFinish]"));
}

// Follows the state's saving flag, which goes up after the member has confirmed and down again on
// success and failure, so a failed write leaves the button ready for another try.
void GameFinishScreen::showSaving(bool saving) {
    _finish->setEnabled(!saving);
    _finish->setText(saving ? text("planningFinishSaving") : text("planningFinishButton"));
}

// The state awaits this once the numbers have passed its checks, so a refused entry never brings
// up the question. True lets the write begin; false ends the attempt with nothing written.
QCoro::Task<bool> GameFinishScreen::confirmFinish() {
    return widgets::AppConfirmDialog::show(this, text("planningFinishQuestion"), text("planningFinishQuestionMessage"),
                                           widgets::questionOptions(text("planningFinishConfirm"),
                                                                    text("planningFinishBackLabel"),
                                                                    QStringLiteral("check_circle_outline")));
}

} // namespace quorvel
