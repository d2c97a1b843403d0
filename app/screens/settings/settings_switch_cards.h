#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace quorvel::settings_cards {

// One switch row of a settings card: an icon in a tinted square, the title and the description,
// and the switch at the end (or a small progress circle while its value is written). Greyed when
// not active; a thin divider below when asked.
class SwitchRow : public QWidget {
    Q_OBJECT

public:
    SwitchRow(const QString &icon, const QString &title, const QString &description, bool value, bool active,
              bool divider, QWidget *parent = nullptr);

    QCheckBox *toggle() const { return _toggle; }
    // The switch gives way to a progress circle while busy.
    void setBusy(bool busy);

private:
    QCheckBox *_toggle;
    QWidget *_busy;
};

SwitchRow *switchRow(const QString &icon, const QString &title, const QString &description, bool value, bool active,
                     bool divider);
// The white rounded card around rows.
QWidget *card(const QList<QWidget *> &rows);
// A card with its icon and title above its rows, drawn at 0.92 opacity while inactive.
QWidget *categoryCard(const QString &icon, const QString &title, const QList<QWidget *> &rows, bool active);
// The light blue information box with its icon.
QWidget *infoBox(const QString &icon, const QString &text);
QWidget *warningCard(const QString &title, const QString &text);
// A centred progress indicator for a loading body.
QWidget *progressRow();
// A small spinning circle.
QWidget *busyCircle(QWidget *parent = nullptr);

} // namespace quorvel::settings_cards
