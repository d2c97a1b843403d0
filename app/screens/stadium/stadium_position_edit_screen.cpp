/*
 * Builds the page that edits one stadium position and connects its widgets to two helpers:
 * StadiumPositionEditState, which holds the field values and runs reload and save, and
 * PositionInstructionState, which handles the PDF, the link and sharing. Typing and choosing go
 * from the widgets into the state's setters; the state answers with signals, and refresh() redraws
 * from it. A backend reload travels the other way, through copyFieldsFromState(). PDF uploads and
 * deletions make a round trip: button, state, back into this page as the state's prompts, on to
 * _actions, and the outcome returns to the state.
 */
#include "screens/stadium/stadium_position_edit_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/stadium/position_checkin_link.h"
#include "screens/stadium/position_form_widgets.h"
#include "screens/stadium/position_instruction_page.h"
#include "screens/stadium/position_instruction_state.h"
#include "screens/stadium/position_vocabulary.h"
#include "screens/stadium/stadium_positions_environment.h"
#include "screens/stadium/stadium_settings_screen.h"
#include "services/sync/global_data_refresh.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/failure_text.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/page_top.h"
#include "widgets/qr_code_view.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel::stadium {

namespace {

const QString kPositionEditTag = QStringLiteral("StadiumPositionEdit");

QString positionEditText(const char *key) {
    return widgets::kitText(key);
}

QFrame *positionEditCard(const QString &objectName, QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    // A dynamic property lets one style rule match all these cards, while each keeps an object
    // name of its own.
    frame->setProperty("stadiumCard", true);
    return frame;
}

// A section card of the editor and its column, 16 inside and 10 apart.
std::pair<QFrame *, QVBoxLayout *> positionEditSection(const QString &objectName, QWidget *parent) {
    QFrame *section = positionEditCard(objectName, parent);
    auto *column = widgets::newLayout<QVBoxLayout>(section, {16, 16, 16, 16}, 10);
    return {section, column};
}

// A label's look is one of the sheet's QLabel[stadiumText="…"] rules.
QLabel *positionEditLabel(const QString &text, const char *look, QWidget *parent = nullptr,
                          const QString &objectName = {}) {
    return widgets::lookLabel(text, "stadiumText", look, parent, objectName);
}

// A task that is already done. The reload callbacks need a QCoro::Task<void> on both sides of
// their ?: even when the state is gone.
QCoro::Task<void> positionEditNoReload() {
    co_return;
}

} // namespace

// The order of the steps matters: the state comes first because buildBody() reads the field values
// from it, and the signals are connected once the widgets their handlers touch exist. _result
// starts as a shared empty optional, so a caller that took result() can still read it after the
// page is destroyed.
StadiumPositionEditScreen::StadiumPositionEditScreen(StadiumPositionsEnvironment &env, StadiumLocation position,
                                                     QString organizationId, QWidget *parent)
    : QWidget(parent), _env(env), _result(std::make_shared<std::optional<StadiumLocation>>()) {
    setObjectName(QStringLiteral("stadiumPositionEditScreen"));
    // The state's constructor only stores the reference to this page; the prompts are first called
    // from the PDF buttons, long after construction. organizationId is copied here because it is
    // needed again below.
    _state = new StadiumPositionEditState(env, *this, position, organizationId, this);
    // Must exist before _actions, which is given a reference to it.
    _instructionPage = std::make_unique<PositionInstructionPage>(env, this);
    _actions = new PositionInstructionState(env, *_instructionPage, organizationId,
                                            QStringLiteral("stadium_position_instruction_pdf"), this);
    // Leaving drops unsaved edits without asking; uploads and deletions already reached the backend.
    const widgets::PageTop top =
        widgets::addPageTop(this, positionEditText("stadiumEditTitle"), positionEditText("stadiumBack"),
                            QStringLiteral("stadiumEditBack"), [this] { nav::closeRoute(this); });
    QVBoxLayout *outer = top.column;

    // The boundary keeps the two callbacks below, so they hold a QPointer, which turns null when
    // the state is destroyed, instead of a raw pointer.
    QPointer<StadiumPositionEditState> state(_state);
    QWidget *body = buildBody();
    // The first callback reloads without force and so leaves unsaved edits alone; the second
    // forces the reload and replaces them.
    QWidget *wrapped = GlobalDataRefreshBoundary::wrap(
        organizationId, std::nullopt, {DataRefreshArea::stadium},
        [state]() -> QCoro::Task<void> { return state ? state->reloadPosition(false) : positionEditNoReload(); }, body,
        false, [state]() -> QCoro::Task<void> { return state ? state->reloadPosition(true) : positionEditNoReload(); });
    // The cast gives null if wrap() returned some other widget, which is why refresh() tests
    // _boundary before using it.
    _boundary = qobject_cast<DataRefreshBoundary *>(wrapped);
    outer->addWidget(new widgets::AppBackground(wrapped, this), 1);

    connect(_state, &StadiumPositionEditState::changed, this, [this] { refresh(); });
    connect(_state, &StadiumPositionEditState::fieldsReplaced, this, [this] { copyFieldsFromState(); });
    connect(_state, &StadiumPositionEditState::failed, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    connect(_state, &StadiumPositionEditState::saved, this,
            [this](const QString &message) { widgets::CustomSnackBar::showSuccess(this, message); });
    // The result is written before the route closes, so code that runs on closing already finds
    // the stored position. The back arrow closes without this step and leaves the result empty.
    connect(_state, &StadiumPositionEditState::finished, this, [this](const StadiumLocation &stored) {
        *_result = stored;
        nav::closeRoute(this);
    });
    // The state emits nothing while it is constructed, so the first drawing of the chip, status
    // text, QR icon and button visibility has to be asked for here.
    refresh();
}

// Defined here and not in the header, because destroying the unique_ptr needs the complete
// PositionInstructionPage, which the header only forward-declares.
StadiumPositionEditScreen::~StadiumPositionEditScreen() = default;

// Built from the check-in base, the organisation id and the position id, none of which the form
// can edit. The QR code and the link label are therefore set once and need no update when fields
// change.
QString StadiumPositionEditScreen::qrUrl() const {
    return positionCheckinLink(_env.checkinBase(), _state->organizationId(), _state->position().id);
}

// Creates the scrolling content from top to bottom and stores the widgets that refresh() and
// copyFieldsFromState() use later. Both of those dereference the pointers unchecked, so a section
// removed here must be removed there too.
QWidget *StadiumPositionEditScreen::buildBody() {
    const widgets::CentredScrollColumn body = widgets::centredScrollColumn(QStringLiteral("stadiumEditContent"), 760);
    QWidget *form = body.host;
    QVBoxLayout *column = body.column;

    // The header names the position as it was opened.
    auto *header = positionEditCard(QStringLiteral("stadiumEditHeader"), form);
    auto *headerRow = widgets::newLayout<QHBoxLayout>(header, {16, 14, 16, 14});
    auto *headerIcon = new QLabel(header);
    headerIcon->setPixmap(
        widgets::iconPixmap(QStringLiteral("edit_location_alt"), QColor(theme::AppColors::brand), 32));
    headerRow->addWidget(headerIcon);
    auto *headerTexts = new QVBoxLayout;
    headerTexts->addWidget(positionEditLabel(positionEditText("stadiumEditTitle"), "title"));
    headerTexts->addWidget(
        positionEditLabel(_state->position().name, "muted", nullptr, QStringLiteral("stadiumEditHeaderName")));
    // The two labels were created without a parent; adding their layout to the card's row makes
    // the card their parent and owner.
    headerRow->addLayout(headerTexts, 1);
    column->addWidget(header);

    // The form.
    auto *formCard = positionEditCard(QStringLiteral("stadiumEditForm"), form);
    auto *fields = widgets::newLayout<QVBoxLayout>(formCard, {16, 16, 16, 16}, 8);
    // The fields receive their starting values here, before the connections below exist, so
    // filling them does not call the state's setters.
    const PositionFields shown = addPositionFields(
        fields, formCard, QStringLiteral("stadiumEdit"),
        {_state->name(), _state->shortName(), _state->description(), _state->selectedTag(), _state->selectedColor()});
    _name = shown.name;
    _shortName = shown.shortName;
    _description = shown.description;
    _tags = shown.tags;
    _colors = shown.colors;
    column->addWidget(formCard);

    column->addWidget(buildQrSection(form));
    column->addWidget(buildInstructionSection(form));

    _save = widgets::primaryButton(positionEditText("stadiumSave"), QColor(theme::AppColors::brand),
                                   QStringLiteral("stadiumEditSave"), form);
    _save->setIcon(widgets::icon(QStringLiteral("save"), Qt::white, 20));
    column->addWidget(_save);
    column->addStretch(1);

    // textChanged also fires for setText(), not just for typing, so _copying tells the two apart
    // and keeps a reload from being reported back as an edit.
    connect(_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!_copying) {
            _state->setName(text);
        }
    });
    connect(_shortName, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!_copying) {
            _state->setShortName(text);
        }
    });
    // The signal carries no text, so it is read from the widget. The _copying test matters here
    // because the editor normalises line breaks: a stored "a\r\nb" comes back as "a\nb", which
    // would count as an unsaved change right after a reload.
    connect(_description, &QPlainTextEdit::textChanged, this, [this] {
        if (!_copying) {
            _state->setDescription(_description->toPlainText());
        }
    });
    connect(_tags, &PositionTagSelector::tagChosen, this, [this](const QString &tag) { _state->setSelectedTag(tag); });
    connect(_colors, &PositionColorSwatches::colorChosen, this,
            [this](const QColor &color) { _state->setSelectedColor(color); });
    // A click handler cannot await, so the coroutine is handed to fireAndForget() with the log tag
    // and a word for the action. The other asynchronous buttons do the same.
    connect(_save, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->submit(), kPositionEditTag, QStringLiteral("save")); });
    return body.scroll;
}

QWidget *StadiumPositionEditScreen::buildQrSection(QWidget *parent) {
    const auto [section, column] = positionEditSection(QStringLiteral("stadiumEditQr"), parent);
    auto *headingRow = new QHBoxLayout;
    // Left without a picture here: refresh() draws it in the selected colour, so choosing a swatch
    // recolours it at once.
    _qrIcon = new QLabel(section);
    headingRow->addWidget(_qrIcon);
    auto *headingTexts = new QVBoxLayout;
    headingTexts->addWidget(positionEditLabel(positionEditText("stadiumQrSectionTitle"), "sectionTitle", section));
    headingTexts->addWidget(positionEditLabel(positionEditText("stadiumQrForCheckin"), "muted", section));
    headingRow->addLayout(headingTexts, 1);
    column->addLayout(headingRow);

    auto *box = new QFrame(section);
    box->setObjectName(QStringLiteral("stadiumEditQrBox"));
    auto *boxRow = widgets::newLayout<QHBoxLayout>(box, {12, 12, 12, 12});
    _qr = new widgets::QrCodeView(box);
    _qr->setObjectName(QStringLiteral("stadiumEditQrCode"));
    // L is the lowest QR correction level. It needs the fewest modules for a given text, so each
    // module is larger within the fixed edge and a long link stays easier to scan.
    _qr->setErrorCorrection(widgets::QrErrorCorrection::L);
    // The light modules show the box behind them, so the code's contrast depends on the background
    // given to stadiumEditQrBox.
    _qr->setLightColor(Qt::transparent);
    _qr->setEdge(160);
    _qr->setText(qrUrl());
    boxRow->addStretch(1);
    boxRow->addWidget(_qr);
    boxRow->addStretch(1);
    column->addWidget(box);

    auto *linkRow = new QHBoxLayout;
    auto *linkIcon = new QLabel(section);
    linkIcon->setPixmap(widgets::iconPixmap(QStringLiteral("link"), QColor(theme::AppColors::textMuted), 18));
    linkRow->addWidget(linkIcon);
    auto *link = positionEditLabel(qrUrl(), "link", section, QStringLiteral("stadiumEditQrLink"));
    // Without wrapping, the label's minimum width would be the whole link on one line.
    link->setWordWrap(true);
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    linkRow->addWidget(link, 1);
    column->addLayout(linkRow);

    auto *buttons = new AdaptiveButtonRow(section);
    auto *copy = widgets::outlinedButton(positionEditText("stadiumCopyLink"), QStringLiteral("stadiumEditCopyLink"));
    copy->setIcon(widgets::icon(QStringLiteral("content_copy"), QColor(theme::AppColors::brand), 18));
    auto *share = widgets::primaryButton(positionEditText("stadiumShare"), QColor(theme::AppColors::brand),
                                         QStringLiteral("stadiumEditShare"));
    share->setIcon(widgets::icon(QStringLiteral("share"), Qt::white, 18));
    buttons->addButton(copy);
    buttons->addButton(share);
    column->addWidget(buttons);
    connect(copy, &QPushButton::clicked, this, [this] { _actions->copyLink(qrUrl()); });
    connect(share, &QPushButton::clicked, this, [this] {
        // The share text names the position as the page was opened with.
        fireAndForget(_actions->share(_state->position(), qrUrl()), kPositionEditTag, QStringLiteral("share"));
    });
    return section;
}

// Upload stays visible in both cases, so a held PDF can be replaced. The chip, the status text,
// View and Delete depend on whether there is a PDF and are set by refresh().
QWidget *StadiumPositionEditScreen::buildInstructionSection(QWidget *parent) {
    const auto [section, column] = positionEditSection(QStringLiteral("stadiumEditPdf"), parent);
    auto *headingRow = new QHBoxLayout;
    auto *pdfIcon = new QLabel(section);
    pdfIcon->setPixmap(widgets::iconPixmap(QStringLiteral("picture_as_pdf"), QColor(theme::AppColors::brand), 22));
    headingRow->addWidget(pdfIcon);
    headingRow->addWidget(positionEditLabel(positionEditText("stadiumPdfSectionTitle"), "sectionTitle", section), 1);
    _pdfChip = positionEditLabel(QStringLiteral("PDF"), "pdfBadge", section, QStringLiteral("stadiumEditPdfChip"));
    headingRow->addWidget(_pdfChip);
    column->addLayout(headingRow);
    _pdfStatus = positionEditLabel(QString(), "muted", section, QStringLiteral("stadiumEditPdfStatus"));
    column->addWidget(_pdfStatus);

    auto *buttons = new AdaptiveButtonRow(section);
    _upload = widgets::outlinedButton(positionEditText("stadiumPdfUpload"), QStringLiteral("stadiumEditPdfUpload"));
    _upload->setIcon(widgets::icon(QStringLiteral("upload_file"), QColor(theme::AppColors::brand), 18));
    _view = widgets::primaryButton(positionEditText("stadiumPdfView"), QColor(theme::AppColors::focusRing),
                                   QStringLiteral("stadiumEditPdfView"));
    _view->setIcon(widgets::icon(QStringLiteral("visibility"), Qt::white, 18));
    buttons->addButton(_upload);
    buttons->addButton(_view);
    column->addWidget(buttons);
    // A text button in the red of deleting; the sheet's #stadiumEditPdfDelete draws it.
    _deletePdf = new QPushButton(positionEditText("stadiumPdfDelete"), section);
    _deletePdf->setObjectName(QStringLiteral("stadiumEditPdfDelete"));
    _deletePdf->setFlat(true);
    _deletePdf->setCursor(Qt::PointingHandCursor);
    _deletePdf->setMinimumHeight(36);
    _deletePdf->setIcon(widgets::icon(QStringLiteral("delete"), QColor(theme::AppColors::dangerAction), 18));
    column->addWidget(_deletePdf, 0, Qt::AlignLeft);

    // The state calls back into uploadInstruction() of this page; a returned path goes to
    // setPdfPath(), whose changed() signal makes refresh() show View and Delete.
    connect(_upload, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->uploadInstruction(), kPositionEditTag, QStringLiteral("upload")); });
    connect(_view, &QPushButton::clicked, this, [this] {
        // position() still carries the path the page was opened with, so the copy gets the path
        // held now. After opening without a PDF and uploading one, the unpatched position would
        // have no file to show.
        StadiumLocation shown = _state->position();
        shown.instructionPdfPath = _state->pdfPath();
        fireAndForget(_actions->view(shown), kPositionEditTag, QStringLiteral("view"));
    });
    connect(_deletePdf, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->deleteInstruction(), kPositionEditTag, QStringLiteral("delete pdf")); });
    return section;
}

// Puts the state's values into the widgets after a reload. _copying has to stay set across the
// text assignments, because their textChanged signals arrive synchronously inside these calls.
void StadiumPositionEditScreen::copyFieldsFromState() {
    _copying = true;
    _name->setText(_state->name());
    _shortName->setText(_state->shortName());
    _description->setPlainText(_state->description());
    _tags->setTag(_state->selectedTag());
    _colors->setColor(_state->selectedColor());
    _copying = false;
}

// Runs on each changed() signal, so also on each keystroke. It therefore leaves the text fields
// alone: setText() would move the cursor to the end while the user is typing.
void StadiumPositionEditScreen::refresh() {
    // An empty path counts as no PDF, just like a missing one: nullopt and "" give false, "a.pdf"
    // gives true.
    const bool hasPdf = _state->pdfPath().has_value() && !_state->pdfPath()->isEmpty();
    _pdfChip->setVisible(hasPdf);
    _pdfStatus->setText(hasPdf ? positionEditText("stadiumPdfView") : positionEditText("stadiumPdfNone"));
    _view->setVisible(hasPdf);
    _deletePdf->setVisible(hasPdf);
    _qrIcon->setPixmap(widgets::iconPixmap(QStringLiteral("qr_code_2"), _state->selectedColor(), 28));
    // Blocks a second click while a write runs. After a successful save saving() remains true, so
    // the button stays disabled until the page closes; a failed one enables it again.
    _save->setEnabled(!_state->saving());
    _save->setIcon(_state->saving() ? QIcon() : widgets::icon(QStringLiteral("save"), Qt::white, 20));
    _save->setText(_state->saving() ? QStringLiteral("…") : positionEditText("stadiumSave"));
    if (_boundary) {
        // With edits on the page a notice offers the reload instead of running it.
        _boundary->setDeferAutomaticReload(_state->hasUnsavedChanges());
    }
}

// Called by the state through its prompts interface. It returns the action's task directly and is
// no coroutine itself, so the position is moved straight into the action.
QCoro::Task<std::optional<QString>> StadiumPositionEditScreen::uploadInstruction(StadiumLocation position) {
    return _actions->upload(std::move(position));
}

QCoro::Task<bool> StadiumPositionEditScreen::removeInstruction(StadiumLocation position) {
    return _actions->remove(std::move(position));
}

} // namespace quorvel::stadium
