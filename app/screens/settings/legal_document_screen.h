#pragma once

#include "models/legal_document.h"
#include "services/legal/legal_document_backend.h"
#include "services/supabase/legal_consent_operations.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"
#include "widgets/app_dialog.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace quorvel {

class PdfDocumentShare;
class PdfRasterizer;
class ZoomablePdfViewer;

// "en" for English, "de" for every other language.
QString legalDocumentLanguageFor(const QString &languageCode);

struct LegalDocumentArguments {
    QString organizationId;
    std::optional<QString> memberId;
    QString fallbackAssetPath;
    QString title;
    QString consentColumn;
    bool isPrivateAccount = false;
};

// The state of one legal document on screen: its PDF, and the consent that counts for it (the
// member's own for a private account with a member id, else the organisation's).
class LegalDocumentScreenState : public QObject {
    Q_OBJECT

public:
    LegalDocumentScreenState(LegalDocumentBackend &backend, LegalDocumentArguments arguments,
                             QObject *parent = nullptr);
    ~LegalDocumentScreenState() override;

    const LegalDocumentArguments &arguments() const { return _arguments; }
    bool isMemberMode() const { return _arguments.isPrivateAccount && _arguments.memberId.has_value(); }
    const QByteArray &pdfBytes() const { return _pdfBytes; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    const std::optional<QString> &errorText() const { return _errorText; }
    const std::optional<Timestamp> &acceptedTime() const { return _acceptedTime; }
    const Json &history() const { return _history; }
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

signals:
    void changed();
    void succeeded(const QString &message);
    void failed(const QString &message);

private:
    // The consent's history of the member or, in the club's mode, of the club.
    QCoro::Task<Json> readHistory();
    // One consent change with the busy mark shown; true when it was stored, a failure told with failureKey's text.
    using ConsentSteps = QCoro::Task<void> (LegalDocumentScreenState::*)(LifetimeGuard::Token, QString);
    QCoro::Task<bool> runConsentChange(ConsentSteps steps, const char *failureKey);
    QCoro::Task<void> acceptSteps(LifetimeGuard::Token alive, QString language);
    QCoro::Task<void> revokeSteps(LifetimeGuard::Token alive, QString language);

    LegalDocumentBackend &_backend;
    LegalDocumentArguments _arguments;
    QByteArray _pdfBytes;
    bool _loading = true;
    bool _busy = false;
    std::optional<QString> _errorText;
    std::optional<Timestamp> _acceptedTime;
    Json _history = Json::array();
    std::optional<LegalDocumentVersion> _currentVersion;
    std::optional<QString> _loadedLanguage;
    LifetimeGuard _lifetime;
};

// Shows one legal document as a PDF with its consent info and sharing; closing it is what the
// settings hub waits for.
class LegalDocumentScreen : public QWidget {
    Q_OBJECT

public:
    LegalDocumentScreen(LegalDocumentBackend &backend, LegalDocumentArguments arguments, QWidget *parent = nullptr);
    ~LegalDocumentScreen() override;

    LegalDocumentScreenState &state() { return *_state; }
    QToolButton *infoButton() const { return _info; }
    QToolButton *shareButton() const { return _share; }
    // Accept or revoke, on the page itself beside the consent's state.
    QPushButton *pageAction() const { return _pageAction; }
    // The open consent dialog, or null.
    widgets::DialogOverlay *consentDialog() const { return _dialog; }
    void showConsentInfoDialog();

signals:
    void closed();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    QWidget *buildDialogContent();
    // Accepts while no consent counts, else asks to revoke.
    void runConsentAction();
    QCoro::Task<void> runAccept();
    QCoro::Task<void> runRevoke();
    QCoro::Task<void> runShare();

    LegalDocumentBackend &_backend;
    LegalDocumentScreenState *_state;
    QToolButton *_info = nullptr;
    QToolButton *_share = nullptr;
    QStackedLayout *_body = nullptr;
    QWidget *_progress = nullptr;
    QWidget *_error = nullptr;
    QLabel *_errorLabel = nullptr;
    QWidget *_viewerHost = nullptr;
    ZoomablePdfViewer *_viewer = nullptr;
    QByteArray _shownBytes;
    QPointer<widgets::DialogOverlay> _dialog;
    QPushButton *_dialogAction = nullptr;
    QLabel *_consentLine = nullptr;
    QPushButton *_pageAction = nullptr;
    LifetimeGuard _lifetime;
};

// Opens the current published version of a legal document (or its bundled PDF when nothing with
// a file is published) in the full-screen preview over context. Never fails towards its caller:
// a document that cannot be loaded is told on context, when it is still shown.
QCoro::Task<void> openLatestLegalDocumentPreview(QPointer<QWidget> context, LegalDocumentBackend &backend,
                                                 QString documentKey, QString title);

// "dd.MM.yyyy • HH:mm" in local time.
QString legalDocumentTimeText(const Timestamp &time);

} // namespace quorvel
