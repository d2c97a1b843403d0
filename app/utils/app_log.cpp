#include "utils/app_log.h"

#include <QDebug>

namespace quorvel {

namespace {

AppLogSink &currentSink() {
    static AppLogSink sink;
    return sink;
}

} // namespace

void appLog(const QString &line) {
    if (const auto &sink = currentSink()) {
        sink(line);
    } else {
        qDebug().noquote() << line;
    }
}

AppLogSink setAppLogSink(AppLogSink sink) {
    AppLogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace quorvel
