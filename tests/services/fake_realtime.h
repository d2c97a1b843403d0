/*
 * Stands in for the realtime server in tests. Opening a channel contacts nothing; it appends a
 * record of the channel's name, listeners and callbacks, and a test calls those callbacks by hand
 * to play the server's part. The record and the returned channel share one flag, so a removal can
 * be seen after the channel object is gone.
 */
#pragma once

#include "services/sync/global_data_refresh.h"

#include <memory>
#include <vector>

namespace quorvel::test {

// Records the channels the data refresh opens, with their callbacks.
class FakeRealtime final : public RealtimeChannelSource {
public:
    struct Open {
        QString name;
        QList<TableListener> listeners;
        std::function<void(const QString &)> onChange;
        std::function<void(Status)> onStatus;
        std::shared_ptr<bool> removed = std::make_shared<bool>(false);
        // Set for a channel opened with its rows.
        std::function<void(const RowChange &)> onRow;
    };
    struct FakeChannel final : Channel {
        explicit FakeChannel(std::shared_ptr<bool> removed) : removed(std::move(removed)) {}
        QCoro::Task<void> remove() override {
            *removed = true;
            co_return;
        }
        std::shared_ptr<bool> removed;
    };
    std::unique_ptr<Channel> open(QString name, QList<TableListener> listeners,
                                  std::function<void(const QString &)> onChange,
                                  std::function<void(Status)> onStatus) override {
        opened.push_back({name, listeners, onChange, onStatus, std::make_shared<bool>(false), {}});
        return std::make_unique<FakeChannel>(opened.back().removed);
    }
    std::unique_ptr<Channel> openRows(QString name, QList<TableListener> listeners,
                                      std::function<void(const RowChange &)> onRow,
                                      std::function<void(Status)> onStatus) override {
        // Copies onRow, because the original is moved into the record on the next line. Calling
        // onChange("games") thus reaches a row listener as a change with a table name but null
        // rows.
        auto byTable = [onRow](const QString &table) { onRow(RowChange{table, QString(), Json(), Json()}); };
        opened.push_back({name, listeners, byTable, onStatus, std::make_shared<bool>(false), std::move(onRow)});
        return std::make_unique<FakeChannel>(opened.back().removed);
    }
    // Grows with each open, which may move the elements: take a reference again, or hold a copy,
    // across another open.
    std::vector<Open> opened;
};

} // namespace quorvel::test
