#pragma once

#include "models/legal_document.h"
#include "services/legal/legal_document_backend.h"
#include "services/supabase/legal_consent_operations.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

// "en" for English, "de" for every other language.
QString legalDocumentLanguageFor(const QString &languageCode);

// The PDF of the current published version of a legal document in language (or its bundled file
// when nothing with a file is published); throws when there is neither.
QCoro::Task<QByteArray> readLatestLegalDocument(LegalDocumentBackend &backend, QString documentKey, QString language);

struct LegalDocumentArguments {
    QString organizationId;
    std::optional<QString> memberId;
    QString fallbackAssetPath;
    QString title;
    QString consentColumn;
    bool isPrivateAccount = false;
};

// One entry of a consent's history, newest first as the backend lists them.
struct LegalConsentHistoryEntry {
    bool accepted = false;
    std::optional<QString> memberName;
    std::optional<Timestamp> createdAt;
};

// The questions the legal document screen asks the member.
class LegalDocumentPrompts {
public:
    virtual ~LegalDocumentPrompts() = default;
    virtual QCoro::Task<bool> confirmRevoke() = 0;
};

// The state of one legal document on screen: its PDF, and the consent that counts for it (the
// member's own for a private account with a member id, else the organisation's).
class LegalDocumentState : public QObject {
    Q_OBJECT

public:
    LegalDocumentState(LegalDocumentBackend &backend, LegalDocumentPrompts &prompts, LegalDocumentArguments arguments,
                       QObject *parent = nullptr);
    ~LegalDocumentState() override;

    const LegalDocumentArguments &arguments() const { return _arguments; }
    bool isMemberMode() const { return _arguments.isPrivateAccount && _arguments.memberId.has_value(); }
    const QByteArray &pdfBytes() const { return _pdfBytes; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    const std::optional<QString> &errorText() const { return _errorText; }
    const std::optional<Timestamp> &acceptedTime() const { return _acceptedTime; }
    const std::vector<LegalConsentHistoryEntry> &history() const { return _history; }
    const std::optional<LegalDocumentVersion> &currentVersion() const { return _currentVersion; }
    const std::optional<QString> &loadedLanguage() const { return _loadedLanguage; }

    // The asset first, then (with a good connection) the published version and the consent
    // state. Without a language the loaded one is used.
    QCoro::Task<void> loadData(std::optional<QString> languageCode = std::nullopt);
    // Starts a load when the document language differs from the loaded one.
    void languageChanged(const QString &uiLanguageCode);
    // True when the consent was stored (or already held); failures are told through failed().
    QCoro::Task<bool> acceptConsent();
    QCoro::Task<bool> revokeConsent();
    // Accepts while no consent counts, else asks to revoke; nothing while a change runs.
    QCoro::Task<void> runConsentAction();
    // Hands the shown PDF to the device's share sheet over window; a failure is told through failed().
    QCoro::Task<void> share(QPointer<QWidget> window);

signals:
    void changed();
    void succeeded(const QString &message);
    void failed(const QString &message);

private:
    // The consent's history of the member or, in the club's mode, of the club.
    QCoro::Task<std::vector<LegalConsentHistoryEntry>> readHistory();
    // One consent change with the busy mark shown; true when it was stored, a failure told with failureKey's text.
    using ConsentSteps = QCoro::Task<void> (LegalDocumentState::*)(LifetimeGuard::Token, QString);
    QCoro::Task<bool> runConsentChange(ConsentSteps steps, const char *failureKey);
    QCoro::Task<void> acceptSteps(LifetimeGuard::Token alive, QString language);
    QCoro::Task<void> revokeSteps(LifetimeGuard::Token alive, QString language);

    LegalDocumentBackend &_backend;
    LegalDocumentPrompts &_prompts;
    LegalDocumentArguments _arguments;
    QByteArray _pdfBytes;
    bool _loading = true;
    bool _busy = false;
    std::optional<QString> _errorText;
    std::optional<Timestamp> _acceptedTime;
    std::vector<LegalConsentHistoryEntry> _history;
    std::optional<LegalDocumentVersion> _currentVersion;
    std::optional<QString> _loadedLanguage;
    LifetimeGuard _lifetime;
};

// "dd.MM.yyyy • HH:mm" in local time.
QString legalDocumentTimeText(const Timestamp &time);

} // namespace quorvel
