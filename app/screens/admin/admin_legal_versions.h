#pragma once

#include "screens/admin/admin_legal_versions_state.h"
#include "screens/admin/ui/admin_kit.h"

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
    AdminLegalDocumentsState &state() { return *_state; }

private:
    void showCards();

    std::shared_ptr<AdminSystemBackend> _backend;
    AdminLegalDocumentsState *_state;
    QProgressBar *_progress;
    QWidget *_content;
    QVBoxLayout *_cards;
};

// The versions of one kind in one language: preview, publication of a new one, removal.
class AdminLegalDocumentDetailScreen : public QWidget, private AdminLegalDocumentPrompts {
    Q_OBJECT

public:
    AdminLegalDocumentDetailScreen(std::shared_ptr<AdminSystemBackend> backend, LegalDocumentDefinition definition,
                                   QWidget *parent = nullptr);
    AdminLegalDocumentDetailState &state() { return *_state; }

private:
    QCoro::Task<bool> confirmRemoval(LegalDocumentVersion version) override;
    void showPdf(QByteArray bytes, QString title) override;
    void showNotice(AdminLegalDocumentDetailState::Notice kind, const QString &text);
    void showVersions();

    std::shared_ptr<AdminSystemBackend> _backend;
    AdminLegalDocumentDetailState *_state;
    QProgressBar *_progress;
    QWidget *_content;
    QPushButton *_german;
    QPushButton *_english;
    QPlainTextEdit *_note;
    QPushButton *_pick;
    QVBoxLayout *_list;
};

} // namespace quorvel::admin
