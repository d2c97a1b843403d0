/*
 * Puts the protocol tab's questions to the user and returns the answers through coroutines, so a
 * caller can write a whole flow from top to bottom. A sheet takes its data from the arguments, a
 * body lambda builds its page, and closeWith delivers the value that the waiting method returns. A
 * dismissed sheet or a host widget that is gone comes back as nullopt or false, which the protocol
 * state takes as "do nothing". The sheets built here store no entry themselves; writing is left to
 * the caller. The host pointer is the one shared state and can turn null during a wait.
 */
#include "screens/game_unified/game_unified_protocol_dialogs.h"

#include "screens/core/delete_question.h"
#include "screens/core/navigation.h"
#include "screens/protocol/edit_game_log_screen.h"
#include "screens/protocol/score_correction_dialogs.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace quorvel {

namespace {

const QString kProtocolDialogsTag = QStringLiteral("GameUnifiedProtocolDialogs");

QString dialogsText(const char *key) {
    return widgets::kitText(key);
}

// One key supplies the visible label and the accessible name, so the two cannot drift apart. The
// label is returned unplaced; the caller adds it to a layout above its field.
QLabel *protocolFieldLabel(const char *key, QWidget *field, QWidget *parent) {
    auto *label = new QLabel(dialogsText(key), parent);
    theme::AppTheme::setRole(label, "workspaceProtocolFieldLabel");
    label->setBuddy(field);
    field->setAccessibleName(dialogsText(key));
    return label;
}

} // namespace

GameUnifiedProtocolDialogs::GameUnifiedProtocolDialogs(QWidget *host) : _host(host) {}

// The answer is the plain string "add" or "score", which showActions compares with the same
// literals; renaming one here alone would make that choice do nothing.
QCoro::Task<std::optional<QString>> GameUnifiedProtocolDialogs::chooseAction(bool offerScoreCorrection) {
    if (!_host) {
        co_return std::nullopt;
    }
    QList<QString> choices{QStringLiteral("add")};
    if (offerScoreCorrection) {
        choices << QStringLiteral("score");
    }
    // Anything other than "add" gets the score label, so a third choice needs a branch of its own
    // here.
    std::function<QWidget *(const QString &)> row = [](const QString &choice) -> QWidget * {
        auto *label =
            new QLabel(dialogsText(choice == QLatin1String("add") ? "wsProtoActionAdd" : "wsProtoActionScore"));
        label->setObjectName(QStringLiteral("workspace_protocol_action_") + choice);
        return label;
    };
    auto choosing = widgets::AppPickerSheet::show<QString>(_host, row, choices, dialogsText("wsProtoActions"));
    co_return co_await choosing;
}

QCoro::Task<std::optional<GameUnifiedNewEntry>> GameUnifiedProtocolDialogs::askNewEntry(GameUnifiedNewEntryForm form) {
    if (!_host) {
        co_return std::nullopt;
    }
    // The sheet itself answers with a bool; the typed values travel in this struct. It is shared
    // because the save handler fills it from inside the sheet and this coroutine reads it after
    // the sheet has closed.
    auto values = std::make_shared<GameUnifiedNewEntry>();
    QPointer<QWidget> host = _host;
    widgets::AppFormSheet::BodyBuilder body = [form, values, host](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setSpacing(6);
        auto *unit = new QComboBox(page);
        unit->setObjectName(QStringLiteral("workspace_protocol_new_unit"));
        unit->setPlaceholderText(dialogsText("wsProtoRadioPartnerHint"));
        // Row 0 stands for "none" and carries no id. The save handler reads an id from rows above
        // 0 only, so this row and an empty selection (index -1) both give nullopt.
        unit->addItem(dialogsText("wsProtoNoRadioPartner"));
        for (const Unit &u : form.units) {
            unit->addItem(u.name, u.id);
        }
        column->addWidget(protocolFieldLabel("wsProtoRadioPartner", unit, page));
        column->addWidget(unit);
        auto *reporter = new QComboBox(page);
        reporter->setObjectName(QStringLiteral("workspace_protocol_new_reporter"));
        reporter->setPlaceholderText(dialogsText("wsProtoReporterHint"));
        reporter->addItem(dialogsText("wsProtoNoReporter"));
        for (const auto &[id, name] : form.reporters) {
            reporter->addItem(name, id);
        }
        if (form.reporter) {
            // findData gives -1 for an id that is not offered, and max turns that into row 0, "no
            // reporter". With a single reporter offered, that member sits in row 1.
            reporter->setCurrentIndex(std::max(0, reporter->findData(*form.reporter)));
        }
        column->addWidget(protocolFieldLabel("wsProtoReporter", reporter, page));
        column->addWidget(reporter);
        auto *moment = new QHBoxLayout;
        auto *dateColumn = new QVBoxLayout;
        auto *date = new QDateEdit(form.date, page);
        date->setObjectName(QStringLiteral("workspace_protocol_new_date"));
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        date->setCalendarPopup(true);
        // Bounds what the field accepts; addEntry clamps the returned date to the same range once
        // more.
        date->setDateRange(form.earliestDate, form.latestDate);
        dateColumn->addWidget(protocolFieldLabel("wsProtoDate", date, page));
        dateColumn->addWidget(date);
        auto *timeColumn = new QVBoxLayout;
        auto *time = new QTimeEdit(form.time, page);
        time->setObjectName(QStringLiteral("workspace_protocol_new_time"));
        time->setDisplayFormat(QStringLiteral("HH:mm"));
        timeColumn->addWidget(protocolFieldLabel("wsProtoTime", time, page));
        timeColumn->addWidget(time);
        moment->addLayout(dateColumn, 1);
        moment->addLayout(timeColumn, 1);
        column->addLayout(moment);
        auto *description = new QPlainTextEdit(page);
        description->setObjectName(QStringLiteral("workspace_protocol_new_description"));
        description->setPlaceholderText(dialogsText("wsProtoDescriptionHint"));
        description->setTabChangesFocus(true);
        // Four text lines plus 20 pixels: a line spacing of 18 gives 4 * 18 + 20 = 92.
        description->setFixedHeight(description->fontMetrics().lineSpacing() * 4 + 20);
        column->addWidget(protocolFieldLabel("wsProtoDescription", description, page));
        column->addWidget(description);
        auto *save = new widgets::AppSheetPrimaryButton(dialogsText("wsProtoSave"), {}, false, std::nullopt, page);
        save->setObjectName(QStringLiteral("workspace_protocol_new_save"));
        save->setOnPressed([=] {
            // Blanks count as empty. The return comes before anything is stored or closed, so the
            // sheet stays open with the input intact.
            if (description->toPlainText().trimmed().isEmpty()) {
                widgets::CustomSnackBar::showInfo(host ? host.data() : sheet,
                                                  dialogsText("wsProtoDescriptionRequired"));
                return;
            }
            values->unitId =
                unit->currentIndex() > 0 ? std::optional<QString>(unit->currentData().toString()) : std::nullopt;
            values->memberId = reporter->currentIndex() > 0 ? std::optional<QString>(reporter->currentData().toString())
                                                            : std::nullopt;
            values->date = date->date();
            values->time = time->time();
            values->description = description->toPlainText();
            // Closing comes last: it lets askNewEntry go on and read the values, so they have to
            // be complete by now.
            sheet->closeWith(true);
        });
        column->addSpacing(8);
        column->addWidget(save);
        description->setFocus();
        return page;
    };
    auto showing =
        widgets::AppFormSheet::show<bool>(_host, body, QStringLiteral("add"), dialogsText("wsProtoNewTitle"));
    const std::optional<bool> saved = co_await showing;
    if (!saved || !*saved) {
        co_return std::nullopt;
    }
    co_return *values;
}

// The result is a time of day without a date; editStructuredEvent combines it with the entry's own
// moment. start is both the text on the tile and the picker's first value.
QCoro::Task<std::optional<QTime>> GameUnifiedProtocolDialogs::askEventTime(GameLog entry, QTime start) {
    if (!_host) {
        co_return std::nullopt;
    }
    const bool goal = entry.eventCode == QStringLiteral("goal");
    QPointer<QWidget> host = _host;
    widgets::AppFormSheet::BodyBuilder body = [goal, start, host](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        auto *tile = new QPushButton(page);
        tile->setObjectName(QStringLiteral("workspace_protocol_event_time"));
        tile->setText(dialogsText("wsProtoTimeTile") + QStringLiteral("    ") +
                      QLocale::system().toString(start, QLocale::ShortFormat));
        tile->setIcon(widgets::icon(QStringLiteral("calendar_today"), QColor(theme::AppColors::brand), 20));
        tile->setAccessibleName(dialogsText("wsProtoTimeTileEdit"));
        // The sheet or the host can vanish while the picker is open, so both are held weakly and
        // tested before the sheet is closed with the answer.
        QPointer<widgets::SheetOverlay> open(sheet);
        QObject::connect(tile, &QPushButton::clicked, page, [open, host, start] {
            // The coroutine receives its data as parameters, which are copied into its frame.
            // Captures would live in the temporary lambda object, which is gone at the end of the
            // statement while the picker may still be open.
            fireAndForget(
                [](QPointer<widgets::SheetOverlay> shown, QPointer<QWidget> over, QTime at) -> QCoro::Task<void> {
                    auto picking = score_dialogs::pickTime(over, dialogsText("wsProtoTimeTile"), at);
                    const std::optional<QTime> picked = co_await picking;
                    // A dismissed picker leaves the sheet open.
                    if (picked && shown && over) {
                        // This becomes the result of show<QTime> below: picking a time also
                        // finishes the sheet, which has no save button.
                        shown->closeWith(QVariant::fromValue(*picked));
                    }
                }(open, host, start),
                kProtocolDialogsTag, QStringLiteral("event time"));
        });
        column->addWidget(tile);
        auto *note = new QLabel(dialogsText(goal ? "wsProtoGoalNote" : "wsProtoEventNote"), page);
        note->setObjectName(QStringLiteral("workspace_protocol_event_note"));
        note->setWordWrap(true);
        column->addWidget(note);
        return page;
    };
    auto showing = widgets::AppFormSheet::show<QTime>(
        _host, body, goal ? QStringLiteral("sports_soccer") : QStringLiteral("calendar_today"), entry.message);
    co_return co_await showing;
}

QCoro::Task<bool> GameUnifiedProtocolDialogs::confirmDelete() {
    if (!_host) {
        co_return false;
    }
    const widgets::ConfirmOptions options =
        destructiveDeleteOptions(dialogsText("wsProtoDelete"), dialogsText("wsProtoCancel"));
    auto asking = widgets::AppConfirmDialog::show(_host, dialogsText("wsProtoDeleteTitle"),
                                                  dialogsText("wsProtoDeleteMessage"), options);
    co_return co_await asking;
}

QCoro::Task<std::optional<std::pair<int, int>>>
GameUnifiedProtocolDialogs::askScore(QString homeTeam, QString guestTeam, int home, int guest) {
    auto asking = score_dialogs::askScore(_host, dialogsText("wsScoreTitle"), homeTeam, guestTeam, home, guest);
    co_return co_await asking;
}

// count is the number of goals that have to go; correctScore compares the number of returned ids
// with it and gives up when they differ.
QCoro::Task<std::optional<QStringList>> GameUnifiedProtocolDialogs::pickGoals(QString title, std::vector<GameLog> goals,
                                                                              int count) {
    auto picking = score_dialogs::pickGoals(_host, title, std::move(goals), count);
    co_return co_await picking;
}

QCoro::Task<std::optional<QTime>> GameUnifiedProtocolDialogs::pickGoalTime(QString help, QTime start) {
    auto picking = score_dialogs::pickTime(_host, help, start);
    co_return co_await picking;
}

// Finishes when the editor page is destroyed, not when it is pushed, and reports no result.
// editEntry relies on that order to reload the logs after the editing.
QCoro::Task<void> GameUnifiedProtocolDialogs::openEditor(EditGameLogEnvironment &env, EditGameLogArguments arguments) {
    // Tested before the page is created: the page has no parent, so without a navigator nothing
    // would take it over.
    if (!_host || !nav::navigatorOf(_host)) {
        co_return;
    }
    QPointer<QWidget> page = new EditGameLogScreen(env, std::move(arguments), [](const GameLog &) {});
    nav::push(_host, page, true);
    // A page that is already gone emits no further destroyed signal, so waiting for it would not
    // end.
    if (!page) {
        co_return;
    }
    auto closing = qCoro(page.data(), &QObject::destroyed);
    co_await closing;
}

void GameUnifiedProtocolDialogs::unauthorized(const QString &message) {
    if (_host) {
        widgets::UnauthorizedDialog::show(_host, message);
    }
}

} // namespace quorvel
