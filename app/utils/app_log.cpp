#include "utils/app_log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>

namespace quorvel {

namespace {

AppLogSink &currentSink() {
    static AppLogSink sink;
    return sink;
}

} // namespace

void appLog(const QString &line) {
    // The sink and what it feeds (the debug log, its preferences) belong to the Qt thread: a line
    // from another thread, the database worker's say, is handed over to it in order.
    if (QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [line] { appLog(line); }, Qt::QueuedConnection);
        return;
    }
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
