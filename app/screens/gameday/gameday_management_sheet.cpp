/*
 * Builds the sheets of the game management and turns what the user does in them into calls on the
 * GameDayManagementState or into answers for it. The management sheet is a column of collapsible
 * cards whose buttons close the sheet and then start a correction as a detached task. The sheets
 * for a custom time and for the end of the game instead close with a value, which the waiting
 * coroutine unpacks into its result. The sheet and the management object can end independently, so
 * handlers hold the latter through a QPointer and test it before use. A missing host widget counts
 * as a cancelled question.
 */
#include "screens/gameday/gameday_management_sheet.h"

#include "services/gameday/game_corrections.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace quorvel {

namespace management_sheet_detail {

// Has to stay equal to AppColors::destructive, because ManagementButton picks its destructive tone
// by comparing colours.
const QColor kResetRed(theme::AppColors::destructive);
const QColor kDisabledGrey(theme::AppColors::textFaint);

QString sheetText(const char *key) {
    return widgets::kitText(key);
}

// A chevron pointing up (expanded) or down (collapsed).
QPixmap chevron(bool up, const QColor &color) {
    return widgets::iconPixmap(up ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), color, 16);
}

// The sheet takes the height of its content when it opens; a section opened or closed later asks
// it to measure again, as a change of the window's size would.
void remeasureSheet(QPointer<widgets::SheetOverlay> sheet) {
    // The delay of 0 lets the click handler finish and the event loop turn before anything is
    // measured. With the sheet as context, the timer does not fire once the sheet is deleted.
    QTimer::singleShot(0, sheet, [sheet] {
        if (QWidget *window = sheet ? sheet->parentWidget() : nullptr) {
            // Old and new size are equal, so nothing really resizes; the event just makes whoever
            // reacts to the window's resizing run again. It is sent synchronously, which is why it
            // may live on the stack.
            QResizeEvent same(window->size(), window->size());
            QCoreApplication::sendEvent(window, &same);
        }
    });
}

// A white card whose header row opens and closes its items.
class SectionCard final : public QFrame {
public:
    // Takes ownership of the items by making them its child. The key becomes part of the object
    // names: "status" gives "gameday_management_section_status" and, for the header, the same name
    // with "_header" added. Cards know nothing of each other, so opening one leaves the others as
    // they are.
    SectionCard(const QString &title, const QString &key, QWidget *items, widgets::SheetOverlay *sheet, QWidget *parent)
        : QFrame(parent) {
        setObjectName(QStringLiteral("gameday_management_section_") + key);
        theme::AppTheme::setRole(this, "gamedaySection");
        auto *column = widgets::newLayout<QVBoxLayout>(this, {12, 6, 12, 6}, 8);
        _header = new QPushButton(this);
        _header->setObjectName(objectName() + QStringLiteral("_header"));
        // The title is drawn by a child label and the button has no text of its own, so a screen
        // reader needs the name set here.
        _header->setAccessibleName(title);
        _header->setCursor(Qt::PointingHandCursor);
        _header->setFlat(true);
        // QPushButton works out its size hint from its own text and icon, not from a layout placed
        // inside it, so the row needs an explicit height.
        _header->setMinimumHeight(40);
        theme::AppTheme::setRole(_header, "gamedaySectionHeader");
        auto *row = widgets::newLayout<QHBoxLayout>(_header, {4, 0, 4, 0}, 10);
        auto *info = new QLabel(_header);
        info->setPixmap(widgets::iconPixmap(QStringLiteral("info_outline"), ManagementButton::kNavy, 20));
        row->addWidget(info);
        auto *label = new QLabel(title, _header);
        label->setObjectName(QStringLiteral("gameday_management_section_title"));
        row->addWidget(label, 1);
        _chevron = new QLabel(_header);
        row->addWidget(_chevron);
        column->addWidget(_header);
        _divider = new QFrame(this);
        _divider->setFixedHeight(1);
        _divider->setObjectName(QStringLiteral("gameday_management_section_divider"));
        column->addWidget(_divider);
        _items = items;
        _items->setParent(this);
        column->addWidget(_items);
        QPointer<widgets::SheetOverlay> guard(sheet);
        // The card is the context object, so the connection ends with it; the sheet is held by a
        // QPointer because the new measurement happens later.
        QObject::connect(_header, &QPushButton::clicked, this, [this, guard] {
            setExpanded(!_expanded);
            remeasureSheet(guard);
        });
        // Comes last because it touches the divider, the items and the chevron, which have to
        // exist by then. No new measurement is needed, as the sheet measures its content when it
        // opens.
        setExpanded(false);
    }

    // The one place that changes the state, so the visible parts, the chevron and the spoken
    // description stay in step. It does not ask the sheet to measure again; the click handler does
    // that.
    void setExpanded(bool expanded) {
        _expanded = expanded;
        _divider->setVisible(expanded);
        _items->setVisible(expanded);
        _chevron->setPixmap(chevron(expanded, QColor(theme::AppColors::textBody)));
        _header->setAccessibleDescription(sheetText(expanded ? "mgmtSectionCollapse" : "mgmtSectionExpand"));
    }
    bool expanded() const { return _expanded; }

private:
    QPushButton *_header = nullptr;
    QLabel *_chevron = nullptr;
    QFrame *_divider = nullptr;
    QWidget *_items = nullptr;
    bool _expanded = false;
};

// The check-in card: title, explanation, the field on the screen's check-in text, its error,
// the save button and the current code.
QWidget *buildCheckinCard(QPointer<GameDayManagementState> part, widgets::SheetOverlay *sheet) {
    // Created without a parent; the caller's layout takes it over when the card is added.
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("gameday_checkin_card"));
    auto *column = widgets::newLayout<QVBoxLayout>(card, {0, 0, 0, 4}, 8);
    auto *title = new QLabel(sheetText("mgmtCheckinTitle"), card);
    title->setObjectName(QStringLiteral("gameday_checkin_title"));
    column->addWidget(title);
    auto *explanation = new QLabel(sheetText("mgmtCheckinExplanation"), card);
    explanation->setWordWrap(true);
    explanation->setObjectName(QStringLiteral("gameday_checkin_explanation"));
    column->addWidget(explanation);

    auto *fieldLabel = new QLabel(sheetText("mgmtCheckinField"), card);
    fieldLabel->setObjectName(QStringLiteral("gameday_checkin_field_label"));
    column->addWidget(fieldLabel);
    auto *field = new QLineEdit(card);
    field->setObjectName(QStringLiteral("gameday_checkin_code"));
    field->setAccessibleName(sheetText("mgmtCheckinField"));
    fieldLabel->setBuddy(field);
    field->setPlaceholderText(QStringLiteral("000"));
    // Set before the text is filled in below, so a longer stored text is cut to three characters.
    field->setMaxLength(3);
    // Accepts zero to three digits, since a validator that insisted on three would hamper typing
    // the first two. The full length is enforced by the save button. The code stays text, so "007"
    // keeps its zeros.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), field));
    field->setAlignment(Qt::AlignCenter);
    QFont digits = field->font();
    digits.setPixelSize(26);
    digits.setBold(true);
    digits.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    field->setFont(digits);
    field->setMinimumHeight(52);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(10);
    auto *qr = new QLabel(card);
    qr->setPixmap(widgets::iconPixmap(QStringLiteral("qr_code_2"), QColor(theme::AppColors::textBody), 28));
    fieldRow->addWidget(qr);
    fieldRow->addWidget(field, 1);
    column->addLayout(fieldRow);
    auto *error = new QLabel(card);
    error->setObjectName(QStringLiteral("gameday_checkin_error"));
    column->addWidget(error);

    auto *save = new QPushButton(sheetText("mgmtCheckinSave"), card);
    save->setObjectName(QStringLiteral("gameday_checkin_save"));
    save->setIcon(widgets::icon(QStringLiteral("check_circle_outline"), Qt::white, 18));
    save->setMinimumHeight(44);
    save->setCursor(Qt::PointingHandCursor);
    column->addWidget(save);

    // Runs on each change of the field. It copies the text into the part even when incomplete,
    // which is how a half-typed code survives closing the sheet, then shows or hides the error and
    // sets the save button. With "12" the button is disabled, with "123" it is enabled.
    const auto follow = [field, error, save, part] {
        const QString typed = field->text();
        if (part) {
            part->setCheckinCodeText(typed);
        }
        const std::optional<QString> problem = part ? part->validateCheckinCode(typed) : std::nullopt;
        error->setText(problem.value_or(QString()));
        error->setVisible(problem.has_value());
        save->setEnabled(typed.size() == 3);
    };
    // The text is set before the signal is connected, and follow() is then called once by hand.
    // That way the error and the button are also right for an empty field, for which textChanged
    // would not fire.
    field->setText(part ? part->checkinCodeText() : QString());
    QObject::connect(field, &QLineEdit::textChanged, card, follow);
    follow();
    // The code is not passed along: saveCheckinCode reads the text that follow() has put into the
    // part. The captured part is still read after closeWith, so the card has to outlive that call.
    QObject::connect(save, &QPushButton::clicked, card, [sheet, part] {
        sheet->closeWith(QVariant());
        if (part) {
            fireAndForget(part->saveCheckinCode(), QStringLiteral("GameDay"), QStringLiteral("check-in code"));
        }
    });

    // Shows the code of the game as it is stored, which can differ from the text in the field. It
    // is read once while building, and without a code the box is left out.
    const QString code = part ? part->current().checkinCode.value_or(QString()) : QString();
    if (!code.isEmpty()) {
        auto *box = new QFrame(card);
        box->setObjectName(QStringLiteral("gameday_checkin_current"));
        auto *line = widgets::newLayout<QHBoxLayout>(box, {12, 8, 12, 8});
        auto *label = new QLabel(sheetText("mgmtCheckinCurrent"), box);
        label->setObjectName(QStringLiteral("gameday_checkin_current_label"));
        line->addWidget(label, 1);
        auto *value = new QLabel(code, box);
        value->setObjectName(QStringLiteral("gameday_checkin_current_code"));
        line->addWidget(value);
        column->addWidget(box);
    }
    return card;
}

} // namespace management_sheet_detail

using namespace management_sheet_detail;

// The label goes to a child widget rather than to QPushButton, so that it can wrap beside the icon
// tile; hence the separate accessible name.
ManagementButton::ManagementButton(const QString &label, const QString &icon, QColor color, QWidget *parent)
    : QPushButton(parent), _icon(icon), _color(std::move(color)) {
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = widgets::newLayout<QHBoxLayout>(this, {10, 6, 10, 6}, 10);
    _tile = new QLabel(this);
    _tile->setObjectName(QStringLiteral("gameday_management_button_tile"));
    _tile->setFixedSize(36, 36);
    _tile->setAlignment(Qt::AlignCenter);
    row->addWidget(_tile);
    _label = new QLabel(label, this);
    _label->setObjectName(QStringLiteral("gameday_management_button_label"));
    _label->setWordWrap(true);
    // Two lines at most: longer labels are cut by the height.
    _label->setMaximumHeight(QFontMetrics(_label->font()).lineSpacing() * 2 + 6);
    row->addWidget(_label, 1);
    // The sheet knows two tones; a colour of neither keeps the brand's frame.
    theme::AppTheme::setStyleProperty(this, "managementTone",
                                      _color.rgb() == QColor(theme::AppColors::destructive).rgb()
                                          ? QStringLiteral("destructive")
                                          : QStringLiteral("brand"));
    // Needs the tile, so it runs at the end. A button disabled afterwards is redrawn through
    // changeEvent.
    restyleForState();
}

// Qt also sends EnabledChange when a parent widget is enabled or disabled, so the icon follows
// that case too.
void ManagementButton::changeEvent(QEvent *event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        restyleForState();
    }
}

void ManagementButton::restyleForState() {
    // The frame, the tile and the label follow the tone and the enabled state in the sheet.
    const QColor shown = isEnabled() ? _color : kDisabledGrey;
    // The icon is a finished pixmap and cannot take its colour from the style sheet, so it has to
    // be drawn again for each state.
    _tile->setPixmap(widgets::iconPixmap(_icon, shown, 20));
}

// The flow becomes the item's parent and so its owner. Items are laid out in the order they were
// added, and updateGeometry tells the surrounding layout that the needed height may have changed.
void ManagementButtonFlow::addItem(QWidget *item) {
    item->setParent(this);
    _items.append(item);
    updateGeometry();
}

int ManagementButtonFlow::arrange(int width, bool apply) const {
    const int itemWidth = corrections::managementButtonWidth(width);
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (QWidget *item : _items) {
        // Hidden items take no place and leave no gap.
        if (item->isHidden()) {
            continue;
        }
        // The test for x > 0 keeps the first item of a line where it is, even if it is wider than
        // the flow; without it such an item would open an extra line above itself.
        if (x > 0 && x + itemWidth > width) {
            x = 0;
            y += lineHeight + corrections::kButtonSpacing;
            lineHeight = 0;
        }
        // An item whose height depends on its width, as with a wrapped label, has to be asked for
        // the width it will really get; its size hint could be too low.
        const int h = item->hasHeightForWidth() ? item->heightForWidth(itemWidth) : item->sizeHint().height();
        if (apply) {
            item->setGeometry(x, y, itemWidth, h);
        }
        // The tallest item sets the height of the line, so a two-line label does not run into the
        // line below.
        lineHeight = std::max(lineHeight, h);
        x += itemWidth + corrections::kButtonSpacing;
    }
    return y + lineHeight;
}

QWidget *buildGameManagementContent(GameDayManagementState &part, widgets::SheetOverlay *sheet) {
    using corrections::Action;
    QPointer<GameDayManagementState> guard(&part);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("gameday_management"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0}, 12);
    // Read once while building: the enabled buttons reflect the status at opening and do not
    // follow later changes.
    const std::optional<QString> status = part.current().status;

    // Each button closes the sheet first and then starts its correction.
    using Start = QCoro::Task<void> (GameDayManagementState::*)();
    // Captures by reference are fine here because this helper runs only while the content is
    // built. The click handler inside it copies what it needs instead. The name is kept as a bare
    // pointer until the click, so callers have to pass a string literal.
    const auto button = [&](ManagementButtonFlow *flow, const char *name, const char *label, const QString &icon,
                            Action action, Start start, QColor color = ManagementButton::kNavy) {
        auto *b = new ManagementButton(sheetText(label), icon, color);
        b->setObjectName(QString::fromLatin1(name));
        b->setEnabled(corrections::actionEnabled(action, status));
        QObject::connect(b, &QPushButton::clicked, b, [sheet, guard, start, name] {
            sheet->closeWith(QVariant());
            // The part can be gone by the time of the click, in which case the sheet just closes.
            // The task is detached, since the button may vanish with its sheet while the
            // correction is still asking or storing.
            if (guard) {
                fireAndForget(((*guard).*start)(), QStringLiteral("GameDay"), QString::fromLatin1(name));
            }
        });
        flow->addItem(b);
    };

    auto *checkin = new QWidget;
    auto *checkinColumn = widgets::newLayout<QVBoxLayout>(checkin, {0, 0, 0, 0});
    checkinColumn->addWidget(buildCheckinCard(guard, sheet));
    column->addWidget(
        new SectionCard(sheetText("mgmtSectionCheckin"), QStringLiteral("checkin"), checkin, sheet, content));

    auto *statusFlow = new ManagementButtonFlow;
    button(statusFlow, "gameday_mgmt_scheduled", "mgmtButtonScheduled", QStringLiteral("schedule"), Action::scheduled,
           &GameDayManagementState::setGameStatusToScheduled);
    button(statusFlow, "gameday_mgmt_preparation", "mgmtButtonPreparation", QStringLiteral("play_circle_outline"),
           Action::preparation, &GameDayManagementState::setGameStatusToPreparation);
    // Opens the sheet for the end moment, whereas the button for full time in the time section
    // stores without a chosen moment.
    button(statusFlow, "gameday_mgmt_fulltime_at", "mgmtButtonFulltimeAt", QStringLiteral("check_circle_outline"),
           Action::fulltimeAt, &GameDayManagementState::setGameStatusToFulltime);
    button(statusFlow, "gameday_mgmt_conclude", "mgmtButtonConclude", QStringLiteral("done_all"), Action::conclude,
           &GameDayManagementState::concludeGameday);
    column->addWidget(
        new SectionCard(sheetText("mgmtSectionStatus"), QStringLiteral("status"), statusFlow, sheet, content));

    auto *timeFlow = new ManagementButtonFlow;
    // Starts the same correction as the preparation button above, but under its own action, so the
    // two can be enabled for different statuses.
    button(timeFlow, "gameday_mgmt_before_kickoff", "mgmtButtonBeforeKickoff", QStringLiteral("restart_alt"),
           Action::beforeKickoff, &GameDayManagementState::setGameStatusToPreparation);
    button(timeFlow, "gameday_mgmt_halftime", "mgmtButtonHalftime", QStringLiteral("pause_circle_outline"),
           Action::halftime, &GameDayManagementState::setGameToHalftime);
    button(timeFlow, "gameday_mgmt_fulltime_now", "mgmtButtonFulltimeNow", QStringLiteral("flag"), Action::fulltimeNow,
           &GameDayManagementState::setGameToFulltimeWithTime);
    button(timeFlow, "gameday_mgmt_custom_time", "mgmtButtonCustomTime", QStringLiteral("calendar_today"),
           Action::customTime, &GameDayManagementState::showCustomTimeReset);
    column->addWidget(new SectionCard(sheetText("mgmtSectionTime"), QStringLiteral("time"), timeFlow, sheet, content));

    auto *resetFlow = new ManagementButtonFlow;
    // The red colour passed here is what gives this button the destructive tone.
    button(resetFlow, "gameday_mgmt_reset", "mgmtButtonResetAll", QStringLiteral("delete_outline"), Action::fullReset,
           &GameDayManagementState::fullGameReset, kResetRed);
    column->addWidget(
        new SectionCard(sheetText("mgmtSectionReset"), QStringLiteral("reset"), resetFlow, sheet, content));

    auto *workspace = new widgets::AppSheetPrimaryButton(
        sheetText("mgmtButtonWorkspace"),
        [sheet, guard] {
            sheet->closeWith(QVariant());
            if (guard) {
                guard->openWorkspace();
            }
        },
        false, QStringLiteral("chevron_right"), content);
    workspace->setObjectName(QStringLiteral("gameday_mgmt_workspace"));
    workspace->setAccessibleName(sheetText("mgmtButtonWorkspace"));
    column->addWidget(workspace);
    // Takes up spare height at the bottom, so collapsed cards stay together at the top.
    column->addStretch(1);
    return content;
}

// Host and question are values, so they stay valid in the coroutine's frame while the dialog is
// open. Without a host there is nobody to ask, and the answer is no.
QCoro::Task<bool> confirmGameQuestion(QPointer<QWidget> host, GameManagementDialogs::Confirm question) {
    if (!host) {
        co_return false;
    }
    widgets::ConfirmOptions options;
    options.confirmLabel = question.confirmLabel;
    options.cancelLabel = question.cancelLabel;
    options.destructive = question.destructive;
    options.icon = question.icon;
    auto asking = widgets::AppConfirmDialog::show(host, question.title, question.message, options);
    co_return co_await asking;
}

QCoro::Task<bool> ManagementSheetDialogs::confirm(Confirm question) {
    // Hands on the inner coroutine's task, which works on its own copies and does not need this
    // object afterwards.
    return confirmGameQuestion(_host, std::move(question));
}

QCoro::Task<void> ManagementSheetDialogs::managementSheet(GameDayManagementState &part) {
    if (!_host) {
        co_return;
    }
    QPointer<GameDayManagementState> guard(&part);
    widgets::AppFormSheet::BodyBuilder body = [guard](widgets::SheetOverlay *sheet) -> QWidget * {
        // The part is tested again when the body is built; if it is gone, the sheet gets an empty
        // widget.
        return guard ? buildGameManagementContent(*guard, sheet) : new QWidget;
    };
    auto showing = widgets::AppFormSheet::show<bool>(_host, body, QStringLiteral("settings"), sheetText("mgmtTitle"));
    // The result is not used: the buttons start their work themselves, and this wait only tells
    // when the sheet has closed.
    co_await showing;
}

QCoro::Task<std::optional<GameManagementDialogs::CustomTime>>
ManagementSheetDialogs::customGameTime(bool secondHalfRunning) {
    if (!_host) {
        co_return std::nullopt;
    }
    // Copied so that the handlers in the sheet do not refer to this object, which may go away
    // while the sheet is open.
    const SheetLook look = _look;
    widgets::AppFormSheet::BodyBuilder body = [secondHalfRunning, look](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("gameday_custom_time"));
        auto *column = new QVBoxLayout(form);
        column->setSpacing(12);
        widgets::SheetFieldOptions options;
        options.label = sheetText("mgmtCustomField");
        options.hint = sheetText("mgmtCustomHint");
        options.autofocus = true;
        auto *field = new widgets::AppSheetField(options, form);
        field->setObjectName(QStringLiteral("gameday_custom_time_field"));
        field->lineEdit()->setAccessibleName(sheetText("mgmtCustomField"));
        // Digits and the colon: the number field of the kit would refuse the colon.
        field->lineEdit()->setInputMethodHints(Qt::ImhPreferNumbers);
        column->addWidget(field);
        auto *secondHalf = new QCheckBox(sheetText("mgmtCustomSecondHalf"), form);
        secondHalf->setObjectName(QStringLiteral("gameday_custom_time_second_half"));
        secondHalf->setAccessibleDescription(sheetText("mgmtCustomSecondHalfNote"));
        secondHalf->setChecked(secondHalfRunning);
        column->addWidget(secondHalf);
        auto *note = new QLabel(sheetText("mgmtCustomSecondHalfNote"), form);
        note->setObjectName(QStringLiteral("gameday_custom_time_note"));
        column->addWidget(note);
        if (look.customTimeNoteKey) {
            auto *markers = new QLabel(sheetText(look.customTimeNoteKey), form);
            markers->setObjectName(QStringLiteral("gameday_custom_time_markers_note"));
            markers->setWordWrap(true);
            column->addWidget(markers);
        }
        auto *set = new widgets::AppSheetPrimaryButton(
            sheetText("mgmtSetConfirm"),
            [sheet, field, secondHalf, look] {
                // The parser returns either a message key or a time. With a message the sheet
                // stays open, so the user can correct the entry instead of typing it again.
                const auto parsed = corrections::parseCustomGameTime(field->text().trimmed());
                if (const auto *problem = std::get_if<const char *>(&parsed)) {
                    if (look.customTimeChecksAsInfo) {
                        widgets::CustomSnackBar::showInfo(sheet, sheetText(*problem));
                    } else {
                        widgets::CustomSnackBar::showError(sheet, sheetText(*problem));
                    }
                    return;
                }
                const auto time = std::get<corrections::CustomGameTime>(parsed);
                // The order is minutes, seconds, second half, and the code after the wait reads it
                // by position. An entry parsed as 63 minutes and 5 seconds with the box ticked
                // closes with {63, 5, true}.
                sheet->closeWith(QVariantList{time.minutes, time.seconds, secondHalf->isChecked()});
            },
            false, look.customTimeSetIcon, form);
        set->setObjectName(QStringLiteral("gameday_custom_time_set"));
        set->setAccessibleName(sheetText("mgmtSetConfirm"));
        column->addWidget(set);
        return form;
    };
    auto asking =
        widgets::AppFormSheet::show<QVariantList>(_host, body, _look.customTimeIcon, sheetText("mgmtCustomTitle"));
    const std::optional<QVariantList> answer = co_await asking;
    // A sheet closed without a time gives no answer; a list of another length is treated the same,
    // so the positions read below exist.
    if (!answer || answer->size() != 3) {
        co_return std::nullopt;
    }
    CustomTime chosen;
    chosen.time = {answer->at(0).toLongLong(), answer->at(1).toLongLong()};
    chosen.secondHalf = answer->at(2).toBool();
    co_return chosen;
}

QCoro::Task<std::optional<Timestamp>> ManagementSheetDialogs::gameEndMoment(Timestamp now) {
    if (!_host) {
        co_return std::nullopt;
    }
    // The sheet works in local time and the result goes back to UTC at the end. At two hours ahead
    // of UTC, 14:37:20 opens as 16:37:20. Finishing untouched returns 14:37:20, while picking
    // 16:40 returns 14:40:00.
    const QDateTime opening = now.toLocal().toQDateTime().toLocalTime();
    const std::optional<QString> finishIcon = _look.endFinishIcon;
    widgets::AppFormSheet::BodyBuilder body = [opening, finishIcon](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("gameday_end_moment"));
        auto *column = new QVBoxLayout(form);
        column->setSpacing(12);
        auto *message = new QLabel(sheetText("mgmtEndMessage"), form);
        message->setWordWrap(true);
        message->setObjectName(QStringLiteral("gameday_end_moment_message"));
        column->addWidget(message);
        auto *divider = new QFrame(form);
        divider->setFixedHeight(1);
        divider->setObjectName(QStringLiteral("gameday_end_moment_divider"));
        column->addWidget(divider);
        auto *label = new QLabel(sheetText("mgmtEndMomentLabel"), form);
        label->setObjectName(QStringLiteral("gameday_end_moment_label"));
        column->addWidget(label);

        // The chosen moment: a picked date keeps the hour and minute, a picked time keeps the
        // date; either sets the seconds to 0. Left alone it keeps the opening's seconds.
        auto moment = std::make_shared<QDateTime>(opening);
        auto *row = new QHBoxLayout;
        auto *date = new QDateEdit(opening.date(), form);
        date->setObjectName(QStringLiteral("gameday_end_date"));
        date->setAccessibleName(sheetText("mgmtEndDate"));
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        date->setCalendarPopup(true);
        // Limits the choice to the 365 days before the opening date and the day after it.
        date->setDateRange(opening.date().addDays(-365), opening.date().addDays(1));
        date->setMinimumHeight(44);
        // The field receives hour and minute only; the seconds live on in the shared moment until
        // something is picked.
        auto *time = new QTimeEdit(QTime(opening.time().hour(), opening.time().minute()), form);
        time->setObjectName(QStringLiteral("gameday_end_time"));
        time->setAccessibleName(sheetText("mgmtEndTime"));
        const QString pattern = sheetText("mgmtEndTimeFormat");
        const qsizetype at = pattern.indexOf(QStringLiteral("%1"));
        // Quotes keep letters of the translated text from being read as format codes: a pattern
        // "%1 Uhr" becomes HH:mm followed by ' Uhr' in quotes. An empty part gets no quotes,
        // because Qt reads two quotes in a row as a literal one. The pattern has to contain %1.
        const auto quoted = [](const QString &literal) {
            return literal.isEmpty() ? QString() : QLatin1Char('\'') + literal + QLatin1Char('\'');
        };
        time->setDisplayFormat(quoted(pattern.left(at)) + QStringLiteral("HH:mm") + quoted(pattern.mid(at + 2)));
        time->setMinimumHeight(44);
        row->addWidget(date, 1);
        row->addWidget(time, 1);
        column->addLayout(row);
        // Both pickers and the finish button share one moment through a shared pointer, since the
        // local variables of this builder are gone by the time they fire.
        QObject::connect(date, &QDateEdit::dateChanged, form, [moment](const QDate &picked) {
            *moment = QDateTime(picked, QTime(moment->time().hour(), moment->time().minute(), 0));
        });
        QObject::connect(time, &QTimeEdit::timeChanged, form, [moment](const QTime &picked) {
            *moment = QDateTime(moment->date(), QTime(picked.hour(), picked.minute(), 0));
        });
        auto *finish = new widgets::AppSheetPrimaryButton(
            sheetText("mgmtEndFinish"), [sheet, moment] { sheet->closeWith(QVariant(*moment)); }, false, finishIcon,
            form);
        finish->setObjectName(QStringLiteral("gameday_end_finish"));
        finish->setAccessibleName(sheetText("mgmtEndFinish"));
        column->addWidget(finish);
        return form;
    };
    auto asking = widgets::AppFormSheet::show<QDateTime>(_host, body, _look.endIcon, sheetText("mgmtEndTitle"));
    const std::optional<QDateTime> chosen = co_await asking;
    // An invalid date counts as no choice, so the caller does not store it as the end of the game.
    if (!chosen || !chosen->isValid()) {
        co_return std::nullopt;
    }
    co_return Timestamp::fromQDateTime(*chosen).toUtc();
}

// The member id is not used by this implementation, and without a callback the call does nothing.
void ManagementSheetDialogs::openWorkspace(const Game &game, const std::optional<QString> &) {
    if (_openWorkspace) {
        _openWorkspace(game);
    }
}

} // namespace quorvel
