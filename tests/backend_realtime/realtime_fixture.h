#pragma once

#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/library_clock.h"

#include <supabase/realtime.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel::test {

using RtJson = nlohmann::ordered_json;

// Heartbeats, join limits and back-off move only when a test advances it; the sockets themselves
// run on the real event loop.
using RealtimeTestClock = LibraryClock;

// Spins the event loop until done() holds or the deadline passes; returns done().
inline bool waitUntil(const std::function<bool()> &done,
                      std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    return pollUntil(done, deadline);
}

// Events that have had time to arrive; used before asserting that nothing more came.
inline void settle(std::chrono::milliseconds span = std::chrono::milliseconds(300)) {
    drainEvents(span);
}

struct Received {
    supabase::RealtimeEvent type;
    RtJson record;
    RtJson oldRecord;
    QString commitTimestamp;
};

// One realtime client with its statuses and received changes recorded.
struct Subscriber {
    Subscriber(const QString &baseUrl, const QByteArray &apiKey, RealtimeTestClock &clock) {
        supabase::RealtimeOptions o;
        o.url = QUrl(baseUrl + QStringLiteral("/realtime/v1"));
        o.apiKey = QString::fromLatin1(apiKey);
        o.clock = &clock;
        client = std::make_unique<supabase::RealtimeClient>(o);
    }

    // A channel with one listener per filter; changes[i] collects what listener i got.
    supabase::RealtimeChannel *listen(const QString &name, std::vector<supabase::PostgresChangesFilter> filters) {
        auto *ch = client->channel(name);
        const std::size_t base = changes.size();
        changes.resize(base + filters.size());
        for (std::size_t i = 0; i < filters.size(); ++i)
            ch->onPostgresChanges(filters[i], [this, slot = base + i](const supabase::RealtimeChange &c) {
                changes[slot].push_back({c.type, c.record, c.oldRecord, c.commitTimestamp});
            });
        ch->subscribe([this](supabase::ChannelStatus s, const QString &error) {
            statuses.push_back(s);
            errors.push_back(error);
        });
        return ch;
    }

    // Listens on a channel of a fresh subscriber and waits until the backend confirmed it.
    bool listenedTo(const QString &name, std::vector<supabase::PostgresChangesFilter> filters) {
        listen(name, std::move(filters));
        return waitUntil([this] { return subscribedTimes(1); });
    }
    bool subscribedTimes(int n) const {
        return std::count(statuses.begin(), statuses.end(), supabase::ChannelStatus::Subscribed) >= n;
    }
    std::size_t total() const {
        std::size_t n = 0;
        for (const auto &c : changes)
            n += c.size();
        return n;
    }

    std::unique_ptr<supabase::RealtimeClient> client;
    std::vector<std::vector<Received>> changes;
    std::vector<supabase::ChannelStatus> statuses;
    std::vector<QString> errors;
};

inline supabase::PostgresChangesFilter on(const QString &table, const QString &filter = {},
                                          supabase::RealtimeEvent event = supabase::RealtimeEvent::All) {
    supabase::PostgresChangesFilter f;
    f.event = event;
    f.table = table;
    f.filter = filter;
    return f;
}

} // namespace quorvel::test
