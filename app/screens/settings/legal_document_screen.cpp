/*
 * Shows one legal document as a PDF together with the reader's consent to it. The screen keeps
 * widgets only: loading, sharing and consent changes run in LegalDocumentState, whose changed()
 * signal leads to refresh(), which copies the state into the widgets. Consent can be given or
 * revoked from the bar above the document or from the info dialog, and both buttons start the same
 * state action. Success and failure come back as separate signals that show a message. The
 * constructor must create the widgets before its first refresh(), since that method uses them
 * without null checks, apart from the dialog's button.
 */
#include "screens/settings/legal_document_screen.h"

#include "generated_l10n/app_localizations.h"
#include "platform/pdf_share.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/export/pdf_preview_screen.h"
#include "screens/export/pdf_viewer.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "services/supabase/legal_document_operations.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QColor kLegalNavy(theme::AppColors::brand);
const QColor kLegalRevokedRed(theme::AppColors::destructive);
// Tints the header's info icon while no consent is recorded; the history and the error page use
// the two colours above.
const QColor kLegalMissingRed(theme::AppColors::dangerDisabled);

QString legalText(const char *key) {
    return widgets::kitText(key);
}

QWidget *legalBusyIndicator(QWidget *parent, const QString &name) {
    auto *bar = new QProgressBar(parent);
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar instead of a percentage,
    // as the duration is not known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    // The bar shows no text, so the accessible name is what tells a screen reader why it is there.
    bar->setAccessibleName(name);
    return bar;
}

} // namespace

// ---- screen ----

LegalDocumentScreen::LegalDocumentScreen(LegalDocumentBackend &backend, LegalDocumentArguments arguments,
                                         QWidget *parent)
    : QWidget(parent), _backend(backend), _state(new LegalDocumentState(backend, *this, std::move(arguments), this)) {
    setObjectName(QStringLiteral("legalDocumentScreen"));
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = page_scaffold::pageColumn(this);

    auto *bar = new widgets::AppHeaderBar(_state->arguments().title, this);
    bar->setCenterTitle(false);
    // The title widget may be absent, so the bold font is applied only when the bar returns one.
    if (auto *adaptive = bar->adaptiveTitle()) {
        QFont font = adaptive->font();
        font.setBold(true);
        adaptive->setFont(font);
    }
    auto *back = widgets::AppHeaderBar::makeButton(QStringLiteral("arrow_back"), legalText("legalDocBack"),
                                                   QStringLiteral("legal_document_back"), bar);
    back->setFixedWidth(40);
    bar->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] { nav::popTop(this); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // While the consent dialog is open, Escape must not also pop the page beneath it.
    connect(escape, &QShortcut::activated, this, [this] {
        if (!_dialog) {
            nav::popTop(this);
        }
    });
    _info = widgets::AppHeaderBar::makeButton(QStringLiteral("info_outline"), legalText("legalDocConsentInfo"),
                                              QStringLiteral("legal_document_consent_info"), bar);
    bar->addAction(_info);
    connect(_info, &QToolButton::clicked, this, [this] { showConsentInfoDialog(); });
    _share = widgets::AppHeaderBar::makeButton(QStringLiteral("share"), legalText("legalDocShare"),
                                               QStringLiteral("legal_document_share"), bar);
    bar->addAction(_share);
    // A slot cannot await, so the task is started detached, with two names passed along to
    // identify it. The window goes in as a QPointer, which turns null if the window is destroyed
    // while sharing is still running.
    connect(_share, &QToolButton::clicked, this, [this] {
        fireAndForget(_state->share(QPointer<QWidget>(window())), QStringLiteral("LegalDocumentScreen"),
                      QStringLiteral("share"));
    });
    outer->addWidget(bar);

    // The consent is given where the document is read, not only behind the header's info.
    auto *consentBar = new QFrame(this);
    consentBar->setObjectName(QStringLiteral("legal_document_consent_bar"));
    auto *consentRow = widgets::newLayout<QHBoxLayout>(consentBar, {16, 8, 16, 8}, 12);
    _consentLine = new QLabel(consentBar);
    _consentLine->setObjectName(QStringLiteral("legal_document_consent_line"));
    _consentLine->setWordWrap(true);
    consentRow->addWidget(_consentLine, 1);
    _pageAction = widgets::AppPopup::makePrimaryButton(legalText("legalDocAccept"));
    _pageAction->setParent(consentBar);
    _pageAction->setObjectName(QStringLiteral("legal_document_page_action"));
    // Runs the same action as the dialog's button. Whether it accepts or revokes is not decided
    // here; refresh() only keeps the label in step with the recorded consent.
    connect(_pageAction, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->runConsentAction(), QStringLiteral("LegalDocumentScreen"), QStringLiteral("consent"));
    });
    consentRow->addWidget(_pageAction);
    outer->addWidget(consentBar);

    auto *bodyHost = new QWidget(this);
    // The stack shows one of three pages at a time: progress, error or viewer. refresh() alone
    // picks which.
    _body = new QStackedLayout(bodyHost);
    _progress = new QWidget(bodyHost);
    auto *progressColumn = new QVBoxLayout(_progress);
    progressColumn->addStretch();
    progressColumn->addWidget(legalBusyIndicator(_progress, legalText("legalDocLoading")), 0, Qt::AlignHCenter);
    progressColumn->addStretch();
    _body->addWidget(_progress);

    _error = new QWidget(bodyHost);
    _error->setObjectName(QStringLiteral("legal_document_error"));
    auto *errorColumn = new QVBoxLayout(_error);
    errorColumn->addStretch();
    auto *errorIcon = new QLabel(_error);
    errorIcon->setPixmap(widgets::iconPixmap(QStringLiteral("error_outline"), kLegalRevokedRed, 40));
    errorIcon->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorIcon);
    _errorLabel = new QLabel(_error);
    _errorLabel->setObjectName(QStringLiteral("legal_document_error_text"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    errorColumn->addWidget(_errorLabel);
    auto *reload = widgets::AppPopup::makePrimaryButton(legalText("legalDocReload"));
    reload->setObjectName(QStringLiteral("legal_document_reload"));
    reload->setAccessibleName(legalText("legalDocReload"));
    connect(reload, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->loadData(), QStringLiteral("LegalDocumentScreen"), QStringLiteral("reload"));
    });
    errorColumn->addWidget(reload, 0, Qt::AlignHCenter);
    errorColumn->addStretch();
    _body->addWidget(_error);

    _viewerHost = new QWidget(bodyHost);
    auto *viewerColumn = widgets::newLayout<QVBoxLayout>(_viewerHost, {0, 0, 0, 0});
    // Starts with empty bytes; refresh() hands over the real document once the state has loaded
    // it.
    _viewer = new ZoomablePdfViewer(backend.rasterizer(), QByteArray(), _viewerHost);
    _viewer->setDocumentTitle(_state->arguments().title);
    viewerColumn->addWidget(_viewer);
    _body->addWidget(_viewerHost);
    // The stretch of 1 gives the document all height left over by the header and the consent bar.
    outer->addWidget(widgets::AppBackground::wrapInStatusBanners(bodyHost), 1);

    connect(_state, &LegalDocumentState::changed, this, [this] { refresh(); });
    connect(_state, &LegalDocumentState::succeeded, this, [this](const QString &message) {
        // An open dialog still shows the status and history from before the change, so it is
        // closed before the message appears. The failure handler below leaves it open, so the
        // reader can try again there.
        if (_dialog) {
            _dialog->closeWith(QVariant());
        }
        widgets::CustomSnackBar::showSuccess(this, message);
    });
    connect(_state, &LegalDocumentState::failed, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    // The first refresh brings the widgets in line with the state's initial values; only then is
    // the state told the language, so any change it signals meets a finished page.
    refresh();
    _state->languageChanged(widgets::KitEnvironment::languageCode());
}

LegalDocumentScreen::~LegalDocumentScreen() {
    // Emitted from this destructor because the object is still a full LegalDocumentScreen here.
    // Receivers are called during destruction and should not keep or use the screen afterwards.
    emit closed();
}

void LegalDocumentScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Passes a language switch at runtime on to the state, just as the constructor does with the
    // first language.
    if (event->type() == QEvent::LanguageChange) {
        _state->languageChanged(widgets::KitEnvironment::languageCode());
    }
}

// Brings the widgets in line with the state and may run any number of times. Loading is tested
// before the error, so a reload shows the progress page even if an earlier error text is still
// set.
void LegalDocumentScreen::refresh() {
    const LegalDocumentState &s = *_state;
    if (s.loading()) {
        _body->setCurrentWidget(_progress);
    } else if (s.errorText()) {
        _errorLabel->setText(*s.errorText());
        _body->setCurrentWidget(_error);
    } else {
        // changed() also arrives for things like a busy flag, so the viewer gets new bytes only
        // when they differ; otherwise it would be handed the same document again while someone is
        // reading it.
        if (_shownBytes != s.pdfBytes()) {
            _shownBytes = s.pdfBytes();
            _viewer->setBytes(_shownBytes);
        }
        _body->setCurrentWidget(_viewerHost);
    }
    // Sharing depends on the bytes alone, so it stays possible during a reload as long as the
    // state still holds a document.
    _share->setEnabled(!s.pdfBytes().isEmpty());
    const bool missing = !s.acceptedTime().has_value();
    _info->setIcon(widgets::icon(QStringLiteral("info_outline"), missing ? kLegalMissingRed : QColor(Qt::white)));
    // Exposes the state behind the icon's colour as a property, since a colour cannot be read back
    // from an icon.
    _info->setProperty("consentMissing", missing);
    // The button exists only while dialog content does. It is the one part of an open dialog
    // updated here; heading, status and history stay as they were built.
    if (_dialogAction) {
        _dialogAction->setEnabled(!s.busy());
        _dialogAction->setText(missing ? legalText("legalDocAccept") : legalText("legalDocRevokeConsent"));
        _dialogAction->setAccessibleName(_dialogAction->text());
    }
    QString line = s.acceptedTime() ? legalText("legalDocAcceptedOn").arg(legalDocumentTimeText(*s.acceptedTime()))
                                    : legalText("legalDocNoConsent");
    // The version goes in front when one is known. With version 3 and no consent, the line is the
    // version text filled with 3, then " · ", then the no-consent text.
    if (s.currentVersion()) {
        line = legalText("legalDocVersion").arg(s.currentVersion()->versionNumber) + QStringLiteral(" · ") + line;
    }
    _consentLine->setText(line);
    // Blocked while an action runs, and also during loading, when the consent that decides the
    // label may not be known yet.
    _pageAction->setEnabled(!s.busy() && !s.loading());
    _pageAction->setText(missing ? legalText("legalDocAccept") : legalText("legalDocRevokeConsent"));
    _pageAction->setAccessibleName(_pageAction->text());
}

// Not a coroutine itself: it returns the dialog's task, and the caller gets the answer by awaiting
// it. The document's title is filled into the question so the reader sees what is being revoked.
QCoro::Task<bool> LegalDocumentScreen::confirmRevoke() {
    widgets::ConfirmOptions options;
    options.confirmLabel = legalText("legalDocRevoke");
    options.cancelLabel = legalText("legalDocCancel");
    return widgets::AppConfirmDialog::show(this, legalText("legalDocRevokeTitle"),
                                           legalText("legalDocRevokeMessage").arg(_state->arguments().title), options);
}

// Builds the dialog's content from the state as it is now and sets _dialogAction as a side effect,
// so refresh() can reach the button. The returned widget has no parent; showConsentInfoDialog()
// passes it on to the dialog.
QWidget *LegalDocumentScreen::buildDialogContent() {
    const LegalDocumentState &s = *_state;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("legal_document_consent_content"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0}, 10);
    QString heading = s.arguments().title;
    if (s.currentVersion()) {
        heading += QStringLiteral(" · ") + legalText("legalDocVersion").arg(s.currentVersion()->versionNumber);
    }
    auto *title = new QLabel(heading, content);
    title->setObjectName(QStringLiteral("legal_document_consent_heading"));
    title->setWordWrap(true);
    office::setOfficeText(title, "navy-bold");
    column->addWidget(title);
    column->addWidget(new QLabel(legalText("legalDocCurrentStatus"), content));
    auto *status =
        new QLabel(s.acceptedTime() ? legalText("legalDocAcceptedOn").arg(legalDocumentTimeText(*s.acceptedTime()))
                                    : legalText("legalDocNoConsent"),
                   content);
    status->setObjectName(QStringLiteral("legal_document_consent_status"));
    status->setWordWrap(true);
    column->addWidget(status);
    // Without any entries the history heading is left out too, rather than standing above an empty
    // list.
    if (!s.history().empty()) {
        auto *historyTitle = new QLabel(legalText("legalDocHistory"), content);
        office::setOfficeText(historyTitle, "bold");
        column->addWidget(historyTitle);
        bool first = true;
        for (const LegalConsentHistoryEntry &entry : s.history()) {
            // The line is added before every entry but the first, so three entries get two
            // dividers and none trails at the end.
            if (!first) {
                auto *line = new QFrame(content);
                line->setFrameShape(QFrame::HLine);
                line->setObjectName(QStringLiteral("legal_document_history_divider"));
                column->addWidget(line);
            }
            first = false;
            const bool accepted = entry.accepted;
            auto *row = new QWidget(content);
            row->setObjectName(QStringLiteral("legal_document_history_entry"));
            auto *rowLayout = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0});
            auto *icon = new QLabel(row);
            const QColor tint = accepted ? kLegalNavy : kLegalRevokedRed;
            QPixmap mark =
                widgets::iconPixmap(accepted ? QStringLiteral("check_circle") : QStringLiteral("cancel"), tint, 20);
            // If the first icon yields no pixmap, a second name is tried: check_circle falls back
            // to check_circle_outline, and cancel to close.
            if (mark.isNull()) {
                mark = widgets::iconPixmap(accepted ? QStringLiteral("check_circle_outline") : QStringLiteral("close"),
                                           tint, 20);
            }
            icon->setPixmap(mark);
            rowLayout->addWidget(icon, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            auto *label = new QLabel(accepted ? legalText("legalDocAccepted") : legalText("legalDocRevoked"), row);
            office::setOfficeText(label, "semibold");
            texts->addWidget(label);
            // Time and member name are both optional, and each is replaced by a dash on its own.
            // An entry with neither reads "– • –".
            const QString when = entry.createdAt ? legalDocumentTimeText(*entry.createdAt) : QStringLiteral("–");
            auto *detail =
                new QLabel(entry.memberName.value_or(QStringLiteral("–")) + QStringLiteral(" • ") + when, row);
            detail->setObjectName(QStringLiteral("legal_document_history_detail"));
            office::setOfficeText(detail, "muted");
            texts->addWidget(detail);
            rowLayout->addLayout(texts, 1);
            column->addWidget(row);
        }
    }
    // A missing acceptance time is what counts as no consent, the same test as in refresh(), so
    // label and icon agree with the page's button.
    const bool missing = !s.acceptedTime().has_value();
    _dialogAction = widgets::AppPopup::makePrimaryButton(missing ? legalText("legalDocAccept")
                                                                 : legalText("legalDocRevokeConsent"));
    _dialogAction->setObjectName(QStringLiteral("legal_document_consent_action"));
    const QPixmap actionIcon =
        widgets::iconPixmap(missing ? QStringLiteral("check") : QStringLiteral("block"), QColor(Qt::white), 18);
    // The same kind of fallback as for the history marks: an empty pixmap leads to another icon
    // name, so the button does not end up with a blank icon.
    _dialogAction->setIcon(actionIcon.isNull() ? widgets::icon(missing ? QStringLiteral("check_circle_outline")
                                                                       : QStringLiteral("lock_outline"),
                                                               QColor(Qt::white), 18)
                                               : QIcon(actionIcon));
    _dialogAction->setAccessibleName(_dialogAction->text());
    // An action started from the page's button may still be running when the dialog opens, so the
    // button takes the busy state at once instead of waiting for the next refresh().
    _dialogAction->setEnabled(!s.busy());
    connect(_dialogAction, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->runConsentAction(), QStringLiteral("LegalDocumentScreen"), QStringLiteral("consent"));
    });
    column->addWidget(_dialogAction);
    QPointer<QPushButton> action(_dialogAction);
    // The button dies with its content, so the member is cleared then; refresh() would otherwise
    // write to a deleted widget. Using this as the context ends the connection together with the
    // screen.
    connect(content, &QObject::destroyed, this, [this, action] {
        if (!action || action == _dialogAction) {
            _dialogAction = nullptr;
        }
    });
    return content;
}

void LegalDocumentScreen::showConsentInfoDialog() {
    // Allows one dialog at a time. A second one would replace _dialogAction, and refresh() would
    // no longer update the button of the first.
    if (_dialog) {
        return;
    }
    widgets::InfoOptions options;
    options.icon = QStringLiteral("info_outline");
    options.content = buildDialogContent();
    options.closeLabel = legalText("legalDocClose");
    // The stored dialog is what the Escape shortcut tests and what the success handler closes.
    _dialog = widgets::AppInfoDialog::open(this, legalText("legalDocConsentStatus"), options);
}

} // namespace quorvel
