/*
 * Loads one legal document and keeps the consent that belongs to it, in coroutines over a
 * LegalDocumentBackend. A load shows the bundled PDF first and then brings in the published
 * version, the consent time and the history; accepting and revoking share runConsentChange(),
 * which handles the busy mark and the failure message. Results land in the fields, and changed()
 * tells listeners to read them again. guarded() ties awaited calls to a token of _lifetime, which
 * the destructor invalidates, and a CancelledException is rethrown instead of being reported as a
 * failure.
 */
#include "screens/settings/legal_document_state.h"

#include "platform/pdf_share.h"
#include "services/supabase/legal_document_operations.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/json_utils.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

namespace quorvel {

namespace {

QString legalStateText(const char *key) {
    return widgets::kitText(key);
}

QString legalStateErrorLine(const std::exception_ptr &error) {
    return widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode());
}

// Turns a missing key, a value that is not a string and blank text alike into nullopt, so callers
// need one test: "  " gives nullopt and " accepted " gives "accepted". A row that is no object
// counts as missing too.
std::optional<QString> legalStateEntryText(const Json &entry, const char *key) {
    if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(entry[key].get<std::string>()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::vector<LegalConsentHistoryEntry> legalHistoryEntries(const Json &rows) {
    std::vector<LegalConsentHistoryEntry> entries;
    if (!rows.is_array()) {
        return entries;
    }
    for (const Json &row : rows) {
        LegalConsentHistoryEntry entry;
        // An empty optional compares unequal to a string, so a row without an action counts as not
        // accepted, as does any other action text.
        entry.accepted = legalStateEntryText(row, "action") == QStringLiteral("accepted");
        entry.memberName = legalStateEntryText(row, "member_name");
        if (const std::optional<QString> created = legalStateEntryText(row, "created_at")) {
            entry.createdAt = Timestamp::tryParse(*created);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

QString legalDocumentLanguageFor(const QString &languageCode) {
    // Only the start of the trimmed, lower-cased code counts: " EN-us" gives "en", while "fr" and
    // an empty code give "de".
    return languageCode.trimmed().toLower().startsWith(QLatin1String("en")) ? QStringLiteral("en")
                                                                            : QStringLiteral("de");
}

QCoro::Task<QByteArray> readLatestLegalDocument(LegalDocumentBackend &backend, QString documentKey, QString language) {
    const std::optional<LegalDocumentDefinition> definition = legalDocumentDefinitionForKey(documentKey);
    auto reading = backend.currentVersion(documentKey, language);
    const std::optional<LegalDocumentVersion> version = co_await reading;
    QString assetPath;
    // The version's own fallback path wins over the one in the definition, and the definition can
    // be unknown for this key.
    if (version && version->fallbackAssetPath && !version->fallbackAssetPath->isEmpty()) {
        assetPath = *version->fallbackAssetPath;
    } else if (definition) {
        assetPath = definition->assetPath;
    }
    // A published file wins over both asset paths. Its download is not backed by the asset: when
    // it throws, the exception reaches the caller.
    if (version && version->storagePath && !version->storagePath->isEmpty()) {
        auto downloading = backend.download(*version);
        co_return co_await downloading;
    }
    if (assetPath.isEmpty()) {
        throw StateError(QStringLiteral("No legal document version available for ") + documentKey);
    }
    co_return backend.loadAsset(assetPath);
}

QString legalDocumentTimeText(const Timestamp &time) {
    return time.toQDateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy • HH:mm"));
}

LegalDocumentState::LegalDocumentState(LegalDocumentBackend &backend, LegalDocumentPrompts &prompts,
                                       LegalDocumentArguments arguments, QObject *parent)
    : QObject(parent), _backend(backend), _prompts(prompts), _arguments(std::move(arguments)) {}

LegalDocumentState::~LegalDocumentState() {
    _lifetime.invalidate();
}

QCoro::Task<void> LegalDocumentState::loadData(std::optional<QString> languageCode) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // An explicit language wins, then the one languageChanged() stored, then "de". It is not
    // written back to _loadedLanguage here.
    const QString language = languageCode ? *languageCode : _loadedLanguage.value_or(QStringLiteral("de"));
    _loading = true;
    _errorText.reset();
    emit changed();

    const std::optional<LegalDocumentDefinition> definition =
        legalDocumentDefinitionForColumn(_arguments.consentColumn);
    const QString assetPath =
        definition && !definition->assetPath.isEmpty() ? definition->assetPath : _arguments.fallbackAssetPath;
    // The asset is read without a wait. If that fails the load ends here: _errorText is set and
    // the published version is not tried.
    try {
        _pdfBytes = _backend.loadAsset(assetPath);
    } catch (...) {
        appLog(QStringLiteral("[LegalDocumentScreen] fallback load error: ") +
               quorvel::errorText(std::current_exception()));
        _loading = false;
        _errorText = legalStateText("legalDocOpenFailed");
        emit changed();
        co_return;
    }
    // Loading ends before any of the awaited reads, so the bundled PDF can be read while the rest
    // is still on its way.
    _loading = false;
    emit changed();

    if (!_backend.reachesPublishedDocuments()) {
        co_return;
    }
    try {
        std::optional<LegalDocumentVersion> version;
        if (definition) {
            auto reading = guarded(alive, _backend.currentVersion(definition->key, language));
            version = co_await reading;
        }
        std::optional<QByteArray> downloaded;
        // A version without a stored file leaves downloaded empty, so the asset's bytes stay in
        // place while _currentVersion still takes the version.
        if (version && version->storagePath && !version->storagePath->isEmpty()) {
            auto downloading = guarded(alive, _backend.download(*version));
            downloaded = co_await downloading;
        }
        // The document in force shows as soon as it is here, whatever the consent reads answer.
        if (downloaded) {
            _pdfBytes = *downloaded;
        }
        _currentVersion = version;
        emit changed();
        LegalConsentTimes times;
        if (isMemberMode()) {
            auto readingTimes = guarded(alive, _backend.memberConsentTimes(*_arguments.memberId, language));
            times = co_await readingTimes;
        } else {
            auto readingTimes = guarded(alive, _backend.organizationConsentTimes(_arguments.organizationId, language));
            times = co_await readingTimes;
        }
        // Both consent reads finish before either field changes, so _acceptedTime and _history
        // come from the same load; a failure in either read leaves the old pair.
        auto readingHistory = guarded(alive, readHistory());
        std::vector<LegalConsentHistoryEntry> history = co_await readingHistory;
        _acceptedTime = times.value(_arguments.consentColumn);
        _history = std::move(history);
        emit changed();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The bundled document stays readable; the consent state stays as it was.
        appLog(QStringLiteral("[LegalDocumentScreen] remote enrichment error: ") +
               quorvel::errorText(std::current_exception()));
    }
}

void LegalDocumentState::languageChanged(const QString &uiLanguageCode) {
    const QString language = legalDocumentLanguageFor(uiLanguageCode);
    // Compares document languages, not interface languages: going from "fr" to "it" is "de" both
    // times and starts nothing. Before the first call the optional is empty and differs from
    // either.
    if (_loadedLanguage == language) {
        return;
    }
    // Stored before the load starts, so a repeated call during the load returns above, and consent
    // changes use this language from now on.
    _loadedLanguage = language;
    fireAndForget(loadData(language), QStringLiteral("LegalDocumentScreen"), QStringLiteral("load"));
}

QCoro::Task<std::vector<LegalConsentHistoryEntry>> LegalDocumentState::readHistory() {
    // isMemberMode() is true only with a member id, which is why the optional can be dereferenced
    // in this branch.
    auto reading = isMemberMode() ? _backend.memberHistory(_arguments.consentColumn, *_arguments.memberId)
                                  : _backend.organizationHistory(_arguments.consentColumn, _arguments.organizationId);
    const Json rows = co_await reading;
    co_return legalHistoryEntries(rows);
}

// Wraps acceptSteps() or revokeSteps(), given as a member pointer: sets _busy, runs the steps,
// turns an exception into failed() with the text of failureKey, and clears _busy. A cancellation
// leaves at once, without another signal or field write.
QCoro::Task<bool> LegalDocumentState::runConsentChange(ConsentSteps steps, const char *failureKey) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString language = _loadedLanguage.value_or(QStringLiteral("de"));
    _busy = true;
    emit changed();
    bool done = false;
    try {
        auto changing = (this->*steps)(alive, language);
        co_await changing;
        done = true;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit failed(legalStateText(failureKey).arg(legalStateErrorLine(std::current_exception())));
    }
    _busy = false;
    emit changed();
    co_return done;
}

QCoro::Task<void> LegalDocumentState::acceptSteps(LifetimeGuard::Token alive, QString language) {
    LegalConsentWrite write;
    if (isMemberMode()) {
        auto accepting =
            guarded(alive, _backend.acceptMember(_arguments.consentColumn, language, *_arguments.memberId));
        write = co_await accepting;
    } else {
        auto accepting = guarded(alive, _backend.acceptOrganization(_arguments.consentColumn, language,
                                                                    _arguments.organizationId, _arguments.memberId));
        write = co_await accepting;
    }
    auto reading = guarded(alive, readHistory());
    std::vector<LegalConsentHistoryEntry> history = co_await reading;
    // The time the backend keeps, when it tells it: a repeated acceptance keeps the first.
    _acceptedTime = write.acceptedAt.value_or(_backend.clock().now());
    _history = std::move(history);
    emit succeeded(legalStateText("legalDocConsentGranted"));
}

QCoro::Task<void> LegalDocumentState::revokeSteps(LifetimeGuard::Token alive, QString language) {
    if (isMemberMode()) {
        auto revoking = guarded(alive, _backend.revokeMember(_arguments.consentColumn, language, *_arguments.memberId));
        co_await revoking;
    } else {
        auto revoking = guarded(alive, _backend.revokeOrganization(_arguments.consentColumn, language,
                                                                   _arguments.memberId, _arguments.organizationId));
        co_await revoking;
    }
    auto reading = guarded(alive, readHistory());
    std::vector<LegalConsentHistoryEntry> history = co_await reading;
    _history = std::move(history);
    _acceptedTime.reset();
    emit succeeded(legalStateText("legalDocConsentRevoked"));
}

QCoro::Task<bool> LegalDocumentState::acceptConsent() {
    return runConsentChange(&LegalDocumentState::acceptSteps, "legalDocConsentFailed");
}

QCoro::Task<bool> LegalDocumentState::revokeConsent() {
    return runConsentChange(&LegalDocumentState::revokeSteps, "legalDocRevokeFailed");
}

QCoro::Task<void> LegalDocumentState::runConsentAction() {
    if (_busy) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // The consent held now decides the direction: with a time set the member is asked first and a
    // refusal ends here; without one the consent is accepted unasked. The bool results are not
    // needed, because success and failure are already signalled.
    if (_acceptedTime) {
        auto asking = guarded(alive, _prompts.confirmRevoke());
        if (!co_await asking) {
            co_return;
        }
        auto revoking = guarded(alive, revokeConsent());
        co_await revoking;
    } else {
        auto accepting = guarded(alive, acceptConsent());
        co_await accepting;
    }
}

QCoro::Task<void> LegalDocumentState::share(QPointer<QWidget> window) {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        PdfDocumentShare *sharing = _backend.share();
        if (!sharing) {
            // Thrown into the handler below, so a device without sharing reports through failed()
            // like a share that went wrong.
            throw PdfShareFailed(QStringLiteral("Sharing is not available on this device."),
                                 PdfShareFailed::writeFailed);
        }
        // Passes the bytes held at this moment, bundled or published; a title "Terms" becomes
        // "Terms.pdf".
        auto handing = guarded(alive, sharing->sharePdf(_pdfBytes, _arguments.title + QStringLiteral(".pdf"), window));
        co_await handing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit failed(legalStateText("legalDocShareFailed").arg(legalStateErrorLine(std::current_exception())));
    }
}

} // namespace quorvel
