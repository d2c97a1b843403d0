#pragma once

#include "screens/media/game_audit_state.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

// The change history of one game as cards that open on a press: title and time closed; message,
// attachments, the restore of an archived entry and the data before and after opened. A banner
// offers a reload when the probe found newer changes.
class GameAuditScreen : public QWidget, private GameAuditNotices {
    Q_OBJECT

public:
    GameAuditScreen(GameAuditEnvironment &env, Game game, std::function<void(const Game &)> onGameUpdated,
                    QWidget *parent = nullptr);
    ~GameAuditScreen() override;

    GameAuditState &state() { return *_state; }
    QToolButton *refreshButton() const { return _refresh; }
    QWidget *banner() const { return _banner; }
    QPushButton *loadMoreButton() const { return _loadMore; }
    QLabel *errorLabel() const { return _errorLabel; }
    // The cards in display order.
    QList<QWidget *> cards() const;
    bool isExpanded(const QString &rowKey) const { return _expanded.contains(rowKey); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    QWidget *buildCard(const GameAuditEntry &row, int index);
    QWidget *buildAttachments(const GameAuditEntry &row, QWidget *parent);
    void toggle(const QString &key);
    void showPhoto(const QPixmap &picture);
    bool routeIsCurrent() const;

    void success(const QString &text) override;
    void failure(const QString &prefix, std::exception_ptr error) override;

    GameAuditEnvironment &_env;
    GameAuditState *_state = nullptr;
    QToolButton *_refresh = nullptr;
    QLabel *_errorLabel = nullptr;
    QWidget *_banner = nullptr;
    QPushButton *_reload = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_listHost = nullptr;
    QVBoxLayout *_list = nullptr;
    QPushButton *_loadMore = nullptr;
    QSet<QString> _expanded;
};

} // namespace quorvel
