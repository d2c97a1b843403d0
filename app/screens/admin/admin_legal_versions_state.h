#pragma once

#include "screens/admin/admin_system_backend.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <optional>

namespace quorvel::admin {

// The current versions of every document kind in both languages, and how many versions each has.
class AdminLegalDocumentsState : public QObject {
    Q_OBJECT

public:
    explicit AdminLegalDocumentsState(std::shared_ptr<AdminSystemBackend> backend, QObject *parent = nullptr);

    // A failed count ends the loading with loadFailed and keeps what was read before; a failed
    // read of a current version counts as none.
    QCoro::Task<void> load();
    bool loading() const { return _loading; }
    // language "de" or "en".
    std::optional<LegalDocumentVersion> current(const QString &key, const QString &language) const {
        return _current.value(key + QLatin1Char(':') + language);
    }
    int count(const QString &key) const { return _counts.value(key); }

signals:
    void changed();
    void loadFailed();

private:
    std::shared_ptr<AdminSystemBackend> _backend;
    bool _loading = true;
    QHash<QString, std::optional<LegalDocumentVersion>> _current; // "terms:de"
    QHash<QString, int> _counts;
    LifetimeGuard _lifetime;
};

// What the versions page asks the administrator, and what it hands them.
class AdminLegalDocumentPrompts {
public:
    virtual ~AdminLegalDocumentPrompts() = default;
    virtual QCoro::Task<bool> confirmRemoval(LegalDocumentVersion version) = 0;
    virtual void showPdf(QByteArray bytes, QString title) = 0;
};

// The versions of one kind in one language: publication of a new one, removal, preview. The last
// version is not removed, and only one upload or removal runs at a time.
class AdminLegalDocumentDetailState : public QObject {
    Q_OBJECT

public:
    enum class Notice { info, success, error };

    AdminLegalDocumentDetailState(std::shared_ptr<AdminSystemBackend> backend, LegalDocumentDefinition definition,
                                  AdminLegalDocumentPrompts &prompts, QObject *parent = nullptr);

    // A failure keeps the list as it was.
    QCoro::Task<void> load();
    // Reads the list of the language anew; nothing while a read or an upload runs.
    void selectLanguage(const QString &language);
    // Picks the file and publishes it with note (trimmed; none when empty).
    QCoro::Task<void> upload(QString note);
    // Asks first.
    QCoro::Task<void> remove(LegalDocumentVersion version);
    QCoro::Task<void> preview(LegalDocumentVersion version);

    const LegalDocumentDefinition &definition() const { return _definition; }
    const QString &language() const { return _language; }
    bool loading() const { return _loading; }
    bool uploading() const { return _uploading; }
    // The version being removed; empty when none is.
    const QString &deletingId() const { return _deletingId; }
    const QList<LegalDocumentVersion> &versions() const { return _versions; }

signals:
    void changed();
    void notice(quorvel::admin::AdminLegalDocumentDetailState::Notice kind, const QString &text);
    // The upload stored its file: the note is spent.
    void published();

private:
    // One change of the version list: change writes and says so, then the list reads again; a
    // failure tells failedKey with the failure's words. A cancel passes through.
    QCoro::Task<void> changeThenReload(std::function<QCoro::Task<void>(LifetimeGuard::Token alive)> change,
                                       const char *failedKey);

    std::shared_ptr<AdminSystemBackend> _backend;
    LegalDocumentDefinition _definition;
    AdminLegalDocumentPrompts &_prompts;
    QString _language = QStringLiteral("de");
    bool _loading = true;
    bool _uploading = false;
    QString _deletingId;
    QList<LegalDocumentVersion> _versions;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
