#pragma once

// The unit screens' object storage in their tests: every download is recorded and answered by
// the test's fetch(); uploads, removals and addresses do nothing.

#include "services/supabase/stadium_position_operations.h"

#include <QStringList>

namespace quorvel::test {

class RecordedDownloads : public ObjectStorage {
public:
    QCoro::Task<void> upload(QString, QString, QByteArray, UploadOptions) override { co_return; }
    QCoro::Task<QByteArray> download(QString bucket, QString path) override {
        requests << bucket + QLatin1Char('/') + path;
        return fetch(path);
    }
    QCoro::Task<void> remove(QString, QStringList) override { co_return; }
    QCoro::Task<QString> createSignedUrl(QString, QString, int) override { co_return QString(); }
    QString getPublicUrl(QString, QString) override { return {}; }

    // bucket/path of each download asked for, in order.
    QStringList requests;

protected:
    virtual QCoro::Task<QByteArray> fetch(QString path) = 0;
};

} // namespace quorvel::test
