#pragma once

#include "models/radio_protocol.h"
#include "utils/timestamp.h"

#include <QColor>
#include <QList>
#include <QString>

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
// An entry's card, newest first: time or offset, speaker, text and its state.
QPushButton *rpEntryCard(const RadioProtocolEntry &entry, const QString &leading, bool withWarningBelowTime,
                         const QString &trailingIcon, QWidget *parent);

} // namespace quorvel
