#include "services/gameday/game_live_changes.h"

#include "services/core/service_errors.h"
#include "services/sync/global_data_refresh.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"

#include <QTimer>

namespace quorvel {

namespace {

// The game's own row is filtered by its id, every other table by its game.
QString gameColumnOf(const QString &table) {
    return table == QLatin1String("games") ? QStringLiteral("id") : QStringLiteral("game_id");
}

class LiveWatch final : public GameDayWatch {
public:
    // rowsAtOnce: a listener that applies the rows gets them on the next turn of the event loop
    // (those of one socket read together); a read of the game still waits for the settle.
    LiveWatch(Clock &clock, std::function<void(GameLiveChanges::Batch)> onChange, bool rowsAtOnce)
        : _clock(clock), _onChange(std::move(onChange)), _rowsAtOnce(rowsAtOnce) {}

    ~LiveWatch() override {
        // Nothing calls back after this; the leave runs on without the watch.
        _alive.reset();
        if (_timer) {
            _clock.cancelTimer(_timer);
        }
        if (_channel) {
            fireAndForget(_channel->remove(), QStringLiteral("GameLiveChanges"), QStringLiteral("leave"));
        }
    }

    void setChannel(std::unique_ptr<RealtimeChannelSource::Channel> channel) { _channel = std::move(channel); }

    std::function<void(const RealtimeChannelSource::RowChange *)> changeHandler() {
        std::weak_ptr<int> alive = _alive;
        return [this, alive](const RealtimeChannelSource::RowChange *row) {
            if (!alive.expired()) {
                changed(row);
            }
        };
    }

private:
    // A row joins the pending call's batch; none (a join) asks for a read of the game.
    void changed(const RealtimeChannelSource::RowChange *row) {
        const bool applicable = row && (row->record.is_object() || row->oldRecord.is_object());
        if (applicable) {
            _pending.rows.push_back(*row);
        } else {
            _pending.resync = true;
        }
        std::weak_ptr<int> alive = _alive;
        if (applicable && _rowsAtOnce) {
            if (!_flushPosted && !_timer) {
                _flushPosted = true;
                QTimer::singleShot(0, [this, alive] {
                    if (!alive.expired()) {
                        _flushPosted = false;
                        deliver();
                    }
                });
            }
            return;
        }
        if (_timer) {
            return; // the pending call covers this change too
        }
        _timer = _clock.startTimer(GameLiveChanges::settle, [this, alive] {
            if (alive.expired()) {
                return;
            }
            _timer = 0;
            deliver();
        });
    }

    void deliver() {
        if (_pending.rows.empty() && !_pending.resync) {
            return;
        }
        GameLiveChanges::Batch batch = std::move(_pending);
        _pending = {};
        if (_onChange) {
            _onChange(std::move(batch));
        }
    }

    Clock &_clock;
    std::function<void(GameLiveChanges::Batch)> _onChange;
    GameLiveChanges::Batch _pending;
    std::unique_ptr<RealtimeChannelSource::Channel> _channel;
    Clock::TimerId _timer = 0;
    bool _rowsAtOnce = false;
    bool _flushPosted = false;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

class SilentWatch final : public GameDayWatch {};

} // namespace

const QStringList &GameLiveChanges::followableTables() {
    static const QStringList tables{
        QStringLiteral("games"),      QStringLiteral("game_logs"),  QStringLiteral("game_chat_messages"),
        QStringLiteral("game_todos"), QStringLiteral("game_units"), QStringLiteral("position_checkins")};
    return tables;
}

GameLiveChanges::GameLiveChanges(SourceProvider source, Clock &clock) : _source(std::move(source)), _clock(clock) {}

std::unique_ptr<GameDayWatch> GameLiveChanges::watch(const QString &gameId, const QStringList &tables,
                                                     std::function<void()> onChange) {
    std::function<void(Batch)> any = [onChange](Batch) {
        if (onChange) {
            onChange();
        }
    };
    return open(gameId, tables, std::move(any), false);
}

std::unique_ptr<GameDayWatch> GameLiveChanges::watchRows(const QString &gameId, const QStringList &tables,
                                                         std::function<void(Batch)> onChange) {
    return open(gameId, tables, std::move(onChange), true);
}

std::unique_ptr<GameDayWatch> GameLiveChanges::open(const QString &gameId, const QStringList &tables,
                                                    std::function<void(Batch)> onChange, bool rowsAtOnce) {
    for (const QString &table : tables) {
        if (!followableTables().contains(table)) {
            throw ArgumentError(QStringLiteral("Not a table of a game: ") + table);
        }
    }
    RealtimeChannelSource *source = _source ? _source() : nullptr;
    if (!source || tables.isEmpty() || gameId.trimmed().isEmpty()) {
        return std::make_unique<SilentWatch>();
    }
    QList<RealtimeChannelSource::TableListener> listeners;
    for (const QString &table : tables) {
        listeners.append({table, gameColumnOf(table), gameId});
    }
    auto watch = std::make_unique<LiveWatch>(_clock, std::move(onChange), rowsAtOnce);
    std::function<void(const RealtimeChannelSource::RowChange *)> changed = watch->changeHandler();
    // One channel per watch: two screens of one game leave independently of each other.
    const QString name = QStringLiteral("game-live-%1-%2").arg(gameId).arg(++_sequence);
    watch->setChannel(source->openRows(
        name, listeners, [changed](const RealtimeChannelSource::RowChange &row) { changed(&row); },
        [changed, name](RealtimeChannelSource::Status status) {
            if (status == RealtimeChannelSource::Status::subscribed) {
                changed(nullptr); // what changed before the join, or while the connection was gone
            } else {
                appLog(QStringLiteral("[GameLiveChanges] %1 not joined (%2), the periodic pass covers it")
                           .arg(name)
                           .arg(int(status)));
            }
        }));
    return watch;
}

} // namespace quorvel
