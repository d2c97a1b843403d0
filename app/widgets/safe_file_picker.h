#pragma once

#include "platform/file_picker.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel::widgets {

// Opens the file dialog so that it can never leave the application stuck: one dialog at a
// time, at most 120 s of waiting, and every failure answered with "nothing picked" and a log
// line that tells the cases apart.
class SafeFilePicker {
public:
    static constexpr std::chrono::seconds timeLimit{120};

    explicit SafeFilePicker(FilePicker &picker, Clock &clock = Clock::system());

    // The application's picker over the Qt file dialog, owned by the composition root.
    static SafeFilePicker &instance();
    static void setInstance(SafeFilePicker *instance);
    // The window to lock while the dialog is open (the shell installs its main window).
    static void setMainWindowProvider(std::function<QWidget *()> provider);

    // tag names the calling place for the log ("unit_edit_icon", "stadium_map_image", ...).
    QCoro::Task<std::optional<FilePickerResult>> pickFiles(QString tag, FileKind kind = FileKind::Any,
                                                           std::optional<QStringList> allowedExtensions = std::nullopt,
                                                           bool withData = false);

    bool isOpen() const { return _open; }

private:
    FilePicker &_picker;
    Clock &_clock;
    bool _open = false;
};

} // namespace quorvel::widgets
