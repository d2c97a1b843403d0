/*
 * Builds the radio log's questions as modal overlays over one host widget and turns the closing
 * value into a typed answer. A question creates its fields and buttons, opens the overlay and
 * suspends until a button closes it with its value or the user dismisses it, which yields an
 * invalid QVariant. The two editors copy their fields into a shared struct while the save click is
 * still being handled, since the widgets no longer exist once the wait ends. Deletion and errors
 * go to the application's common confirm dialog and snack bar.
 */
#include "screens/radio_protocol/radio_protocol_dialogs.h"

#include "screens/radio_protocol/radio_protocol_kit.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/modal_overlay.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <utility>

namespace quorvel {

namespace {

// A dialog over host; each button closes it with its value. Answers the value, null when dismissed.
QCoro::Task<QVariant> rpDialog(QWidget *host, QString title, QWidget *body,
                               QList<std::pair<QPushButton *, QVariant>> buttons) {
    QList<QWidget *> actions;
    for (const auto &button : buttons) {
        actions.push_back(button.first);
    }
    auto *dialog = new widgets::AppDialog(title, std::nullopt, std::nullopt, body, actions);
    auto *overlay = new widgets::DialogOverlay(host, dialog, true);
    // Connected before the overlay opens, so no click can be missed. The overlay is the context
    // object, which drops the connections together with the pointer they capture.
    for (const auto &button : buttons) {
        QObject::connect(button.first, &QPushButton::clicked, overlay,
                         [overlay, value = button.second] { overlay->closeWith(value); });
    }
    overlay->open();
    auto waiting = widgets::awaitOverlay(overlay->completion());
    // The overlay pointer must not be used after this wait; only the value that came out of it is.
    co_return co_await waiting;
}

} // namespace

QCoro::Task<bool> RadioProtocolDialogs::confirmRecording() {
    auto *body = rpLabel(rpText("radioLogNoticeText"), "noticeBody");
    QPushButton *cancel = rpButton(rpText("radioLogCancel"), {}, QStringLiteral("radio_notice_cancel"), false);
    QPushButton *confirm = rpButton(rpText("radioLogNoticeConfirm"), {}, QStringLiteral("radio_notice_confirm"), true);
    confirm->setMinimumHeight(48);
    auto asking = rpDialog(_host, rpText("radioLogNoticeTitle"), body, {{cancel, false}, {confirm, true}});
    const QVariant answer = co_await asking;
    // Cancel answers a valid false and a dismissal an invalid value; both mean no recording, so
    // only the confirm button gives true.
    co_return answer.isValid() && answer.toBool();
}

QCoro::Task<std::optional<int>> RadioProtocolDialogs::chooseTestSeconds() {
    QList<std::pair<QPushButton *, QVariant>> options;
    // Text key and length in seconds. The number also ends the button's object name, so the first
    // option is "radio_test_duration_300".
    const std::pair<const char *, int> choices[] = {
        {"radioLogTest5", 300}, {"radioLogTest15", 900}, {"radioLogTest30", 1800}, {"radioLogTestUnlimited", 0}};
    for (const auto &[key, seconds] : choices) {
        QPushButton *option = rpButton(rpText(key), {}, QStringLiteral("radio_test_duration_%1").arg(seconds), false);
        options.push_back({option, seconds});
    }
    // rpDialog would hand its buttons to the dialog as actions. Here they belong in the body, so
    // the steps of rpDialog are repeated with an empty action list.
    auto *dialogBody = new QWidget;
    auto *dialogColumn = widgets::newLayout<QVBoxLayout>(dialogBody, {0, 0, 0, 0});
    for (const auto &option : options) {
        dialogColumn->addWidget(option.first);
    }
    // The options are the dialog's content; the dialog has no buttons of its own.
    auto *dialog =
        new widgets::AppDialog(rpText("radioLogTestDurationTitle"), std::nullopt, std::nullopt, dialogBody, {});
    auto *overlay = new widgets::DialogOverlay(_host, dialog, true);
    for (const auto &option : options) {
        QObject::connect(option.first, &QPushButton::clicked, overlay,
                         [overlay, value = option.second] { overlay->closeWith(value); });
    }
    overlay->open();
    auto choosing = widgets::awaitOverlay(overlay->completion());
    const QVariant chosen = co_await choosing;
    // Validity is tested, not the number: the unlimited option answers a valid 0, which must reach
    // the caller as a choice and not as a dismissal.
    if (!chosen.isValid()) {
        co_return std::nullopt;
    }
    co_return chosen.toInt();
}

QCoro::Task<std::optional<RadioProtocolCorrection>> RadioProtocolDialogs::correctEntry(RadioProtocolEntry entry) {
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    column->addWidget(rpLabel(rpText("radioLogSpeaker"), "fieldLabel", body));
    auto *speaker = new QLineEdit(entry.speakerLabel.value_or(QString()), body);
    speaker->setObjectName(QStringLiteral("radio_edit_speaker"));
    speaker->setAccessibleName(rpText("radioLogSpeaker"));
    column->addWidget(speaker);
    column->addWidget(rpLabel(rpText("radioLogMessage"), "fieldLabel", body));
    auto *message = new QPlainTextEdit(entry.displayText(), body);
    message->setObjectName(QStringLiteral("radio_edit_message"));
    message->setAccessibleName(rpText("radioLogMessage"));
    // Otherwise Tab would type a tab character and keyboard users could not move on to the check
    // box.
    message->setTabChangesFocus(true);
    // Sized in text lines, so the box follows the font: at a line spacing of 20 it is between 76
    // and 176 pixels high, about three to eight lines, and scrolls beyond that.
    const int line = message->fontMetrics().lineSpacing();
    message->setMinimumHeight(line * 3 + 16);
    message->setMaximumHeight(line * 8 + 16);
    column->addWidget(message);
    auto *whole = new QCheckBox(rpText("radioLogApplyVoice"), body);
    whole->setObjectName(QStringLiteral("radio_edit_whole_voice"));
    whole->setAccessibleName(rpText("radioLogApplyVoice"));
    whole->setChecked(true);
    column->addWidget(whole);
    QPushButton *cancel = rpButton(rpText("radioLogCancel"), {}, QStringLiteral("radio_edit_cancel"), false);
    QPushButton *save = rpButton(rpText("radioLogSave"), {}, QStringLiteral("radio_edit_save"), true);
    // The fields are read when the dialog answers; it is gone after the await.
    auto values = std::make_shared<RadioProtocolCorrection>();
    QPointer<QWidget> fields(body);
    // This connection is made before rpDialog adds its own to the same button. Qt calls slots in
    // the order of connection, so the texts are copied first and the overlay closes second. The
    // struct is shared, because it has to outlive the body that holds the handler.
    QObject::connect(save, &QPushButton::clicked, body, [values, fields, speaker, message, whole] {
        if (fields) {
            *values = {speaker->text(), message->toPlainText(), whole->isChecked()};
        }
    });
    auto asking = rpDialog(_host, rpText("radioLogEditTitle"), body, {{cancel, false}, {save, true}});
    const QVariant answer = co_await asking;
    // Only save answers true, and only then has the handler filled the struct; in the other cases
    // it still holds its defaults.
    if (!answer.isValid() || !answer.toBool()) {
        co_return std::nullopt;
    }
    co_return *values;
}

QCoro::Task<std::optional<RadioProtocolAliasValues>>
RadioProtocolDialogs::editAlias(std::optional<RadioProtocolAlias> alias) {
    // Without an alias the values are all empty, so the same form serves for adding a name and for
    // editing one.
    const RadioProtocolAliasValues initial = RadioProtocolAliasValues::of(alias);
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    // Adds a caption, a line edit and, when the hint is not empty, a line of help below it. It
    // captures locals by reference and is called only before the first wait.
    const auto field = [&](const char *label, const QString &value, const QString &objectName,
                           const QString &hint) -> QLineEdit * {
        column->addWidget(rpLabel(rpText(label), "fieldLabel", body));
        auto *edit = new QLineEdit(value, body);
        edit->setObjectName(objectName);
        edit->setAccessibleName(rpText(label));
        column->addWidget(edit);
        if (!hint.isEmpty()) {
            column->addWidget(rpLabel(hint, "fieldHint", body));
        }
        return edit;
    };
    QLineEdit *canonical =
        field("radioLogNameField", initial.canonicalLabel, QStringLiteral("radio_name_canonical"), {});
    QLineEdit *role =
        field("radioLogRoleField", initial.role, QStringLiteral("radio_name_role"), rpText("radioLogRoleHint"));
    QLineEdit *person =
        field("radioLogPersonField", initial.person, QStringLiteral("radio_name_person"), rpText("radioLogPersonHint"));
    QLineEdit *names =
        field("radioLogNamesField", initial.aliases, QStringLiteral("radio_name_aliases"), rpText("radioLogNamesHint"));
    column->addWidget(rpLabel(rpText("radioLogPhrasesField"), "fieldLabel", body));
    auto *phrases = new QPlainTextEdit(initial.phrases, body);
    phrases->setObjectName(QStringLiteral("radio_name_phrases"));
    phrases->setAccessibleName(rpText("radioLogPhrasesField"));
    phrases->setTabChangesFocus(true);
    const int line = phrases->fontMetrics().lineSpacing();
    // At a line spacing of 20 this gives 56 to 116 pixels, about two to five phrases in view.
    phrases->setMinimumHeight(line * 2 + 16);
    phrases->setMaximumHeight(line * 5 + 16);
    column->addWidget(phrases);
    column->addWidget(rpLabel(rpText("radioLogPhrasesHint"), "fieldHint", body));
    QPushButton *cancel = rpButton(rpText("radioLogCancel"), {}, QStringLiteral("radio_name_cancel"), false);
    QPushButton *saveButton = rpButton(rpText("radioLogSave"), {}, QStringLiteral("radio_name_save"), true);
    auto values = std::make_shared<RadioProtocolAliasValues>();
    QPointer<QWidget> fields(body);
    // The struct is filled by position, in its own field order: canonical label, radio names,
    // phrases, role, person. The form shows them in another order, and as all are strings, a swap
    // would compile and store texts in the wrong fields. As in correctEntry, this has to be
    // connected before rpDialog connects the button.
    QObject::connect(saveButton, &QPushButton::clicked, body, [=] {
        if (fields) {
            *values = {canonical->text(), names->text(), phrases->toPlainText(), role->text(), person->text()};
        }
    });
    auto asking = rpDialog(_host, alias ? rpText("radioLogEditName") : rpText("radioLogAddName"), body,
                           {{cancel, false}, {saveButton, true}});
    const QVariant answer = co_await asking;
    if (!answer.isValid() || !answer.toBool()) {
        co_return std::nullopt;
    }
    // Returned as typed; a blank canonical label is first noticed by the aliases state's save.
    co_return *values;
}

QCoro::Task<bool> RadioProtocolDialogs::confirmDeletion() {
    widgets::ConfirmOptions options;
    options.cancelLabel = rpText("radioLogCancel");
    options.confirmLabel = rpText("radioLogDelete");
    auto asking =
        widgets::AppConfirmDialog::show(_host, rpText("radioLogDeleteTitle"), rpText("radioLogDeleteText"), options);
    // The dialog's answer is passed on unchanged, so how a dismissal counts is decided there.
    co_return co_await asking;
}

void RadioProtocolDialogs::error(const QString &text) {
    widgets::CustomSnackBar::showError(_host, text);
}

} // namespace quorvel
