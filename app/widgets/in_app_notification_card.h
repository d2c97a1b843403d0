#pragma once

#include "utils/clock.h"
#include "utils/json_utils.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace quorvel::widgets {

// One notification as its popup card shows it.
struct InAppNotificationData {
    QString title; // shown as it is; the producer puts in the fallback for an empty one
    QString body;
    std::optional<QString> subtitle;
    QString type;                       // chooses the icon
    std::optional<QString> targetRoute; // a non-empty route adds the action button

    // The card of a popup payload: its title (else "new notification"), body, subtitle, type
    // (else "general") and route.
    static InAppNotificationData fromPayload(const Json &payload);
};

// The popup card at the top of the window, above every screen: it slides in, counts down 5 s and
// slides out by itself, when closed or swiped upwards; taking its action removes it at once.
class InAppNotificationCard : public QFrame {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kEntry{350};
    static constexpr std::chrono::milliseconds kCountdown{5000};
    static constexpr int kMargin = 12;

    InAppNotificationCard(InAppNotificationData data, Clock &clock, std::function<void()> onAction,
                          std::function<void()> onGone, QWidget *host);
    ~InAppNotificationCard() override;

    static QString iconForType(const QString &type);
    static QString buttonLabel(const std::optional<QString> &route);

    // Starts leaving (the close buttons and the swipe); nothing when already leaving or gone.
    void dismiss();
    // The action: the card goes at once, then the action runs once.
    void takeAction();

    bool leaving() const { return _leaving; }
    bool gone() const { return _gone; }
    // The countdown ring's share left, 1 when shown, 0 when run out.
    double remaining() const;
    QPushButton *actionButton() const { return _action; }
    QPushButton *closeButton() const { return _close; }
    QLabel *bodyLabel() const { return _body; }
    QLabel *subtitleLabel() const { return _subtitle; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();
    void finishLeaving();
    void animate(bool in);

    InAppNotificationData _data;
    Clock &_clock;
    std::function<void()> _onAction;
    std::function<void()> _onGone;
    QPointer<QWidget> _host;
    Clock::TimerId _timer = 0;
    qint64 _shownAt = 0;
    qint64 _stoppedAt = -1;
    bool _leaving = false;
    bool _gone = false;
    QPushButton *_action = nullptr;
    QPushButton *_close = nullptr;
    QToolButton *_ring = nullptr;
    QLabel *_body = nullptr;
    QLabel *_subtitle = nullptr;
    QVariantAnimation *_entry = nullptr;
    QVariantAnimation *_ringTick = nullptr;
    int _pressY = 0;
    qint64 _pressAt = 0;
};

// Puts a card for data over host (the window) on top of what it holds and returns it; each call
// adds its own card, a later one above an earlier one. onAction runs when the member takes it.
InAppNotificationCard *showInAppNotification(InAppNotificationData data, std::function<void()> onAction, QWidget *host,
                                             Clock &clock);

} // namespace quorvel::widgets
