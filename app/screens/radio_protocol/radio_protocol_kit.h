#pragma once

#include "models/radio_protocol.h"
#include "screens/radio_protocol/radio_protocol_context.h"
#include "utils/timestamp.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <utility>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The radio log's screens share one look: cards on the page background, navy and red buttons, a
// header with icon actions; the sheet styles them by the properties set here.
namespace quorvel {

extern const QString kRadioScreensTag;
QColor rpRed();
QColor rpLightRed();
QColor rpBlueGrey();
QColor rpGreen();
QColor rpOrange();
QColor rpPanel();

QString rpText(const char *key);
// Empties a layout; its widgets go later, so that a click handler may rebuild its own card.
void rpClear(QLayout *layout);
// A label's look is one of the sheet's QLabel[radioText="…"] rules.
QLabel *rpLabel(const QString &text, const char *look, QWidget *parent = nullptr);
QFrame *rpCard(const QColor &background, QWidget *parent = nullptr);
// A card the user taps (or presses Enter on): a flat button holding a row of labels.
QPushButton *rpTapCard(const QString &objectName, const QString &accessibleName, const QColor &background,
                       QWidget *parent = nullptr);
QHBoxLayout *rpCardRow(QWidget *card);
// Labels on a tap card let the button take the click.
void rpPassClicks(QWidget *card);
QPushButton *rpButton(const QString &text, const QString &icon, const QString &objectName, bool filled,
                      const QColor &color = QColor(), QWidget *parent = nullptr);
QWidget *rpSpinner(const QString &name, QWidget *parent = nullptr);
QLabel *rpSection(const QString &text);
QWidget *rpHint(const QString &icon, const QString &text);
// The frame of every radio screen: header with back and actions, the page background, a scrolling
// column (body) that the screen fills. The header's back emits the screen's closeRequested.
QWidget *rpFrame(QWidget *screen, const QString &title, QList<QWidget *> actions, QVBoxLayout *&body);
QToolButton *rpAction(const QString &icon, const QString &text, const QString &objectName);
QString rpLocal(const Timestamp &moment, const char *format);
// A dialog over host; each button closes it with its value. Answers the value, null when dismissed.
QCoro::Task<QVariant> rpDialog(QWidget *host, QString title, QWidget *body,
                               QList<std::pair<QPushButton *, QVariant>> buttons);
// An entry's card, newest first: time or offset, speaker, text and its state.
QPushButton *rpEntryCard(const RadioProtocolEntry &entry, const QString &leading, bool withWarningBelowTime,
                         const QString &trailingIcon, QWidget *parent);

// The radio log's questions as dialogs over a screen, its notices as snack bars.
class RadioProtocolDialogs final : public RadioProtocolPrompts {
public:
    explicit RadioProtocolDialogs(QWidget *host) : _host(host) {}

    QCoro::Task<bool> confirmRecording() override;
    QCoro::Task<std::optional<int>> chooseTestSeconds() override;
    QCoro::Task<std::optional<RadioProtocolCorrection>> correctEntry(RadioProtocolEntry entry) override;
    QCoro::Task<std::optional<RadioProtocolAliasValues>> editAlias(std::optional<RadioProtocolAlias> alias) override;
    QCoro::Task<bool> confirmDeletion() override;
    void error(const QString &text) override;

private:
    QWidget *_host;
};

} // namespace quorvel
