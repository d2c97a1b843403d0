#pragma once

#include "platform/file_picker.h"
#include "utils/completion.h"

#include <exception>
#include <memory>
#include <vector>

namespace quorvel::test {

// A file dialog that stays open until the test answers it: finish() with files or nullopt
// (cancel), or fail() with the platform's error.
class FakeFilePicker final : public FilePicker {
public:
    QCoro::Task<std::optional<FilePickerResult>> pickFiles(FilePickRequest request) override {
        ++opened;
        lastRequest = request;
        auto pending = std::make_shared<Completion<std::optional<FilePickerResult>>>();
        _pending = pending;
        _all.push_back(pending);
        std::optional<FilePickerResult> result = co_await Completion<std::optional<FilePickerResult>>::wait(pending);
        co_return result;
    }

    void finish(std::optional<FilePickerResult> result) {
        if (auto pending = _pending.lock()) {
            pending->setValue(std::move(result));
        }
    }
    void fail(std::exception_ptr error) {
        if (auto pending = _pending.lock()) {
            pending->setError(error);
        }
    }

    // Dialogs that were given up on (time-out) still end, so no coroutine is left waiting.
    ~FakeFilePicker() {
        for (auto &weak : _all) {
            if (auto pending = weak.lock()) {
                pending->setValue(std::nullopt);
            }
        }
    }

    int opened = 0;
    FilePickRequest lastRequest;

private:
    std::weak_ptr<Completion<std::optional<FilePickerResult>>> _pending;
    std::vector<std::weak_ptr<Completion<std::optional<FilePickerResult>>>> _all;
};

inline FilePickerResult oneFile(const QString &name, qint64 size = 10) {
    return FilePickerResult{{PickedFile{name, QStringLiteral("/tmp/") + name, size, std::nullopt}}};
}

} // namespace quorvel::test
