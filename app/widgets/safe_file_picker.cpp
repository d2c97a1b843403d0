/*
 * Wraps a file picker so that a pick ends in a result or in nothing, with a log line for each
 * outcome. pickFiles refuses to start while another pick is open, fills in a request with the
 * window from the installed provider, and awaits the picker under a time limit. The instance and
 * the provider are process-wide and have to be set before they are of use: instance throws without
 * the first, and without the second the request's window is left as it was.
 */
#include "widgets/safe_file_picker.h"

#include "utils/app_log.h"
#include "utils/time_limit.h"

namespace quorvel::widgets {

namespace {
// A function-local static is built on first use, so the provider can be installed at any point of
// start-up.
std::function<QWidget *()> &mainWindowProvider() {
    static std::function<QWidget *()> provider;
    return provider;
}

// Keeps no filter apart from an empty one in the log: nullopt gives "null", an empty list "[]",
// and png with jpg "[png, jpg]".
QString extensionsText(const std::optional<QStringList> &extensions) {
    return extensions ? QStringLiteral("[%1]").arg(extensions->join(QStringLiteral(", "))) : QStringLiteral("null");
}

// Clears the open flag however the pick ends, also when logging the failure fails.
struct OpenFlagReset {
    bool &flag;
    ~OpenFlagReset() { flag = false; }
};
} // namespace

SafeFilePicker::SafeFilePicker(FilePicker &picker, Clock &clock) : _picker(picker), _clock(clock) {}

namespace {
SafeFilePicker *g_pickerInstance = nullptr;
}

SafeFilePicker &SafeFilePicker::instance() {
    if (!g_pickerInstance) {
        throw AppException(QStringLiteral("The application's file picker is not built."));
    }
    return *g_pickerInstance;
}

void SafeFilePicker::setInstance(SafeFilePicker *instance) {
    g_pickerInstance = instance;
}

void SafeFilePicker::setMainWindowProvider(std::function<QWidget *()> provider) {
    mainWindowProvider() = std::move(provider);
}

QCoro::Task<std::optional<FilePickerResult>>
SafeFilePicker::pickFiles(QString tag, FileKind kind, std::optional<QStringList> allowedExtensions, bool withData) {
    const QString prefix = QStringLiteral("[SafeFilePicker][%1] ").arg(tag);
    if (_open) {
        appLog(prefix + QStringLiteral("ignored: picker already open"));
        co_return std::nullopt;
    }
    _open = true;
    // Created only after the open check, otherwise an ignored second call would clear the flag of
    // the pick still running. It refers to a member, so this object must outlive the task.
    OpenFlagReset reset{_open};
    appLog(prefix + QStringLiteral("open type=%1 allowMultiple=false withData=%2 extensions=%3")
                        .arg(fileKindName(kind), withData ? QStringLiteral("true") : QStringLiteral("false"),
                             extensionsText(allowedExtensions)));

    FilePickRequest request;
    request.kind = kind;
    request.allowedExtensions = allowedExtensions;
    request.allowMultiple = false;
    request.withData = withData;
    if (const auto &provider = mainWindowProvider()) {
        request.window = provider();
    }
    try {
        // Started inside the try, so a failure thrown while starting the picker is answered like
        // one thrown while waiting.
        auto picking = _picker.pickFiles(request);
        const QString label = QStringLiteral("SafeFilePicker");
        auto limited = withTimeLimit(std::move(picking), std::chrono::milliseconds(timeLimit), _clock, label);
        std::optional<FilePickerResult> result = co_await std::move(limited);
        // A pick that returns no value is logged as files=0 and passed on as nullopt.
        appLog(prefix + QStringLiteral("result files=%1").arg(result ? result->files.size() : 0));
        co_return result;
    } catch (const TimeoutException &error) {
        appLog(prefix + QStringLiteral("timeout: ") + error.message());
    } catch (const FilePickerPlatformError &error) {
        appLog(prefix + QStringLiteral("platform error: %1 %2").arg(error.code(), error.message()));
    } catch (const FilePickerMissingPlatform &error) {
        appLog(prefix + QStringLiteral("missing plugin: ") + error.message());
    } catch (...) {
        appLog(prefix + QStringLiteral("error: ") + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

} // namespace quorvel::widgets
