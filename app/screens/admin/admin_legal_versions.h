#pragma once

#include "screens/admin/admin_system_backend.h"
#include "screens/admin/ui/admin_kit.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quorvel::admin {

// The kind's title in the administrator's language.
QString adminLegalTitle(const LegalDocumentDefinition &definition);
// "DE: Version 2 | EN: App asset" from the current versions of both languages.
QString adminLegalSummary(const std::optional<LegalDocumentVersion> &german,
                          const std::optional<LegalDocumentVersion> &english);
// "-" for none, else dd.MM.yyyy in local time.
QString adminLegalDate(const std::optional<Timestamp> &time);
// "-" for none, zero or negative; from 1024 × 1024 bytes "2.5 MB", below "2 KB".
QString adminLegalSize(std::optional<qint64> bytes);

// One card per document kind with its current versions and their count.
class AdminLegalDocumentsScreen : public QWidget {
    Q_OBJECT

public:
    explicit AdminLegalDocumentsScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent = nullptr);
    QCoro::Task<void> load();

private:
    void showCards();

    std::shared_ptr<AdminSystemBackend> _backend;
    bool _loading = true;
    QHash<QString, std::optional<LegalDocumentVersion>> _current; // "terms:de"
    QHash<QString, int> _counts;
    QProgressBar *_progress;
    QWidget *_content;
    QVBoxLayout *_cards;
    LifetimeGuard _lifetime;
};

// The versions of one kind in one language: preview, publication of a new one, removal.
class AdminLegalDocumentDetailScreen : public QWidget {
    Q_OBJECT

public:
    AdminLegalDocumentDetailScreen(std::shared_ptr<AdminSystemBackend> backend, LegalDocumentDefinition definition,
                                   QWidget *parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> upload();
    QCoro::Task<void> remove(LegalDocumentVersion version);
    QCoro::Task<void> preview(LegalDocumentVersion version);
    void selectLanguage(const QString &language);
    const QList<LegalDocumentVersion> &versions() const { return _versions; }

private:
    // One change of the version list: change writes and says so, then the list reads again; a
    // failure shows failedKey with the failure's words. A cancel passes through.
    QCoro::Task<void> changeThenReload(std::function<QCoro::Task<void>(LifetimeGuard::Token alive)> change,
                                       const char *failedKey);
    void showVersions();

    std::shared_ptr<AdminSystemBackend> _backend;
    LegalDocumentDefinition _definition;
    QString _language = QStringLiteral("de");
    bool _loading = true;
    bool _uploading = false;
    QString _deletingId;
    QList<LegalDocumentVersion> _versions;
    QProgressBar *_progress;
    QWidget *_content;
    QPushButton *_german;
    QPushButton *_english;
    QPlainTextEdit *_note;
    QPushButton *_pick;
    QVBoxLayout *_list;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
