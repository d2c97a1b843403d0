#pragma once

// A download source whose answers the test releases, and an account switch it can make while a
// download waits.

#include "services/media/media_cache_support.h"
#include "utils/completion.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::test {

class GatedDownloads final : public MediaDownloadSource {
public:
    QByteArray bytes = QByteArrayLiteral("photo-bytes");
    QStringList requested;
    // While set, every download waits until it completes.
    std::shared_ptr<Completion<void>> gate;

    QCoro::Task<QByteArray> downloadBytes(QString path) override {
        requested.push_back(path);
        if (std::shared_ptr<Completion<void>> waiting = gate) {
            co_await Completion<void>::wait(waiting);
        }
        co_return QByteArray(bytes);
    }

    void hold() { gate = std::make_shared<Completion<void>>(); }
    void release() {
        auto opened = std::move(gate);
        opened->setValue();
    }
};

// The signed-in user of a test, changed at will.
struct TestViewer {
    std::optional<QString> id = QStringLiteral("user-a");
    std::function<std::optional<QString>()> reader() {
        return [this] { return id; };
    }
};

} // namespace quorvel::test
