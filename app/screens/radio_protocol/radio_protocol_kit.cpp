#include "screens/radio_protocol/radio_protocol_kit.h"

#include "theme/app_colors.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/icon_label.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace quorvel {

const QString kRadioScreensTag = QStringLiteral("RadioProtocol");

QColor rpRed() {
    return QColor(theme::AppColors::dangerStrong);
}
QColor rpLightRed() {
    return QColor(theme::AppColors::dangerSurface);
}
QColor rpBlueGrey() {
    return QColor(theme::AppColors::accentBlueGrey);
}
QColor rpGreen() {
    return QColor(theme::AppColors::successMark);
}
QColor rpOrange() {
    return QColor(theme::AppColors::queued);
}
QColor rpPanel() {
    return QColor(theme::AppColors::surfaceMuted);
}

QString rpText(const char *key) {
    return widgets::kitText(key);
}

void rpClear(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *child = item->layout()) {
            // A nested layout is its own item.
            rpClear(child);
            delete child;
            continue;
        }
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// A label's look is one of the sheet's QLabel[radioText="…"] rules.
QLabel *rpLabel(const QString &text, const char *look, QWidget *parent) {
    QLabel *label = widgets::lookLabel(text, "radioText", look, parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The sheet's name of a card's ground: white, the light red of a running recording, or the level panel's.
namespace {

QString rpGround(const QColor &background) {
    if (background == rpLightRed()) {
        return QStringLiteral("recording");
    }
    return background == rpPanel() ? QStringLiteral("panel") : QStringLiteral("white");
}

} // namespace

QFrame *rpCard(const QColor &background, QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("radio_card"));
    card->setProperty("radioGround", rpGround(background));
    return card;
}

// A card the user taps (or presses Enter on): a flat button holding a row of labels.
QPushButton *rpTapCard(const QString &objectName, const QString &accessibleName, const QColor &background,
                       QWidget *parent) {
    auto *card = new QPushButton(parent);
    card->setObjectName(objectName);
    card->setAccessibleName(accessibleName);
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(64);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    card->setProperty("radioGround", rpGround(background));
    return card;
}

QHBoxLayout *rpCardRow(QWidget *card) {
    auto *row = new QHBoxLayout(card);
    // A button's own size hint knows nothing of its labels: the row sets the least height.
    row->setSizeConstraint(QLayout::SetMinimumSize);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    return row;
}

// Labels on a tap card let the button take the click.
void rpPassClicks(QWidget *card) {
    for (QWidget *child : card->findChildren<QWidget *>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QPushButton *rpButton(const QString &text, const QString &icon, const QString &objectName, bool filled,
                      const QColor &requested, QWidget *parent) {
    const QColor color = requested.isValid() ? requested : QColor(theme::AppColors::brand);
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    if (!icon.isEmpty()) {
        button->setIcon(widgets::icon(icon, filled ? Qt::white : color, 20));
    }
    // The radio screens' buttons are navy or, for recording and its stop, red; filled or outlined.
    const QString tone = color == rpRed() ? QStringLiteral("Red") : QStringLiteral("Navy");
    button->setProperty("radioButton", (filled ? QStringLiteral("filled") : QStringLiteral("outlined")) + tone);
    return button;
}

QWidget *rpSpinner(const QString &name, QWidget *parent) {
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(200);
    bar->setAccessibleName(name);
    return bar;
}

QLabel *rpSection(const QString &text) {
    auto *label = rpLabel(text, "section");
    label->setAccessibleName(text);
    return label;
}

QWidget *rpHint(const QString &icon, const QString &text) {
    QFrame *card = rpCard(Qt::white);
    QHBoxLayout *row = rpCardRow(card);
    row->addWidget(widgets::iconLabel(icon, rpBlueGrey(), 24, card));
    row->addWidget(rpLabel(text, "hint", card), 1);
    card->setAccessibleName(text);
    return card;
}

// The frame of every radio screen: header with back and actions, the page background, a
// scrolling column that rebuild() fills.
QWidget *rpFrame(QWidget *screen, const QString &title, QList<QWidget *> actions, QVBoxLayout *&body) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("radio_screen_content"));
    body = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);
    auto *scroll = widgets::plainScrollArea();
    auto *column = new QWidget;
    auto *centred = widgets::newLayout<QHBoxLayout>(column, {0, 0, 0, 0});
    content->setMaximumWidth(900);
    centred->addWidget(content);
    scroll->setWidget(column);
    widgets::BaseListScreenConfig config;
    config.title = title;
    config.body = scroll;
    config.actions = actions;
    auto *frame = new widgets::BaseListScreen(config, screen);
    auto *layout = widgets::newLayout<QVBoxLayout>(screen, {0, 0, 0, 0});
    layout->addWidget(frame);
    QObject::connect(frame, &widgets::BaseListScreen::closeRequested, screen,
                     [screen] { QMetaObject::invokeMethod(screen, "closeRequested"); });
    return frame;
}

QToolButton *rpAction(const QString &icon, const QString &text, const QString &objectName) {
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(widgets::icon(icon, Qt::white, 24));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(44, 44);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    return button;
}

QString rpLocal(const Timestamp &moment, const char *format) {
    return moment.toLocal().toQDateTime().toString(QLatin1String(format));
}

// A dialog over host; each button closes it with its value. Answers the value, null when dismissed.
QCoro::Task<QVariant> rpDialog(QWidget *host, QString title, QWidget *body,
                               QList<std::pair<QPushButton *, QVariant>> buttons) {
    QList<QWidget *> actions;
    for (const auto &button : buttons) {
        actions.push_back(button.first);
    }
    auto *dialog = new widgets::AppDialog(title, std::nullopt, std::nullopt, body, actions);
    auto *overlay = new widgets::DialogOverlay(host, dialog, true);
    for (const auto &button : buttons) {
        QObject::connect(button.first, &QPushButton::clicked, overlay,
                         [overlay, value = button.second] { overlay->closeWith(value); });
    }
    overlay->open();
    auto waiting = widgets::awaitOverlay(overlay->completion());
    co_return co_await waiting;
}

QPushButton *rpEntryCard(const RadioProtocolEntry &entry, const QString &leading, bool withWarningBelowTime,
                         const QString &trailingIcon, QWidget *parent) {
    const QString speaker = entry.displaySpeaker();
    const QString text = entry.displayText();
    const QString state = entry.isFinal() ? QStringLiteral("final") : rpText("radioLogProvisional");
    QPushButton *card =
        rpTapCard(QStringLiteral("radio_entry_") + entry.id,
                  leading + QStringLiteral(", ") + speaker + QStringLiteral(": ") + text, Qt::white, parent);
    QHBoxLayout *row = rpCardRow(card);
    auto *time = new QVBoxLayout;
    QLabel *clock = rpLabel(leading, "clock", card);
    clock->setWordWrap(false);
    clock->setAlignment(Qt::AlignCenter);
    clock->setMinimumHeight(26);
    clock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    time->addWidget(clock);
    if (withWarningBelowTime && entry.needsReview) {
        time->addWidget(widgets::iconLabel(QStringLiteral("warning"), rpOrange(), 16, card), 0, Qt::AlignHCenter);
    }
    row->addLayout(time);
    auto *texts = new QVBoxLayout;
    texts->addWidget(rpLabel(speaker, "bold", card));
    texts->addWidget(rpLabel(text, "entryText", card));
    row->addLayout(texts, 1);
    auto *trailing = new QVBoxLayout;
    QString icon = trailingIcon;
    QColor color = rpBlueGrey();
    if (icon.isEmpty()) {
        icon = entry.needsReview ? QStringLiteral("warning") : QStringLiteral("check");
        color = entry.needsReview ? rpOrange() : rpGreen();
    }
    trailing->addWidget(widgets::iconLabel(icon, color, 20, card), 0, Qt::AlignHCenter);
    trailing->addWidget(rpLabel(state, "entryState", card), 0, Qt::AlignHCenter);
    row->addLayout(trailing);
    rpPassClicks(card);
    return card;
}

QCoro::Task<bool> RadioProtocolDialogs::confirmRecording() {
    auto *body = rpLabel(rpText("radioLogNoticeText"), "noticeBody");
    QPushButton *cancel = rpButton(rpText("radioLogCancel"), {}, QStringLiteral("radio_notice_cancel"), false);
    QPushButton *confirm = rpButton(rpText("radioLogNoticeConfirm"), {}, QStringLiteral("radio_notice_confirm"), true);
    confirm->setMinimumHeight(48);
    auto asking = rpDialog(_host, rpText("radioLogNoticeTitle"), body, {{cancel, false}, {confirm, true}});
    const QVariant answer = co_await asking;
    co_return answer.isValid() && answer.toBool();
}

QCoro::Task<std::optional<int>> RadioProtocolDialogs::chooseTestSeconds() {
    QList<std::pair<QPushButton *, QVariant>> options;
    const std::pair<const char *, int> choices[] = {
        {"radioLogTest5", 300}, {"radioLogTest15", 900}, {"radioLogTest30", 1800}, {"radioLogTestUnlimited", 0}};
    for (const auto &[key, seconds] : choices) {
        QPushButton *option = rpButton(rpText(key), {}, QStringLiteral("radio_test_duration_%1").arg(seconds), false);
        options.push_back({option, seconds});
    }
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
    message->setTabChangesFocus(true);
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
    QObject::connect(save, &QPushButton::clicked, body, [values, fields, speaker, message, whole] {
        if (fields) {
            *values = {speaker->text(), message->toPlainText(), whole->isChecked()};
        }
    });
    auto asking = rpDialog(_host, rpText("radioLogEditTitle"), body, {{cancel, false}, {save, true}});
    const QVariant answer = co_await asking;
    if (!answer.isValid() || !answer.toBool()) {
        co_return std::nullopt;
    }
    co_return *values;
}

QCoro::Task<std::optional<RadioProtocolAliasValues>>
RadioProtocolDialogs::editAlias(std::optional<RadioProtocolAlias> alias) {
    const RadioProtocolAliasValues initial = RadioProtocolAliasValues::of(alias);
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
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
    phrases->setMinimumHeight(line * 2 + 16);
    phrases->setMaximumHeight(line * 5 + 16);
    column->addWidget(phrases);
    column->addWidget(rpLabel(rpText("radioLogPhrasesHint"), "fieldHint", body));
    QPushButton *cancel = rpButton(rpText("radioLogCancel"), {}, QStringLiteral("radio_name_cancel"), false);
    QPushButton *saveButton = rpButton(rpText("radioLogSave"), {}, QStringLiteral("radio_name_save"), true);
    auto values = std::make_shared<RadioProtocolAliasValues>();
    QPointer<QWidget> fields(body);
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
    co_return *values;
}

QCoro::Task<bool> RadioProtocolDialogs::confirmDeletion() {
    widgets::ConfirmOptions options;
    options.cancelLabel = rpText("radioLogCancel");
    options.confirmLabel = rpText("radioLogDelete");
    auto asking =
        widgets::AppConfirmDialog::show(_host, rpText("radioLogDeleteTitle"), rpText("radioLogDeleteText"), options);
    co_return co_await asking;
}

void RadioProtocolDialogs::error(const QString &text) {
    widgets::CustomSnackBar::showError(_host, text);
}

} // namespace quorvel
