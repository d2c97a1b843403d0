#include "widgets/game_todo_editor_sheet.h"

#include "theme/app_colors.h"
#include "widgets/app_sheet.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace todo_editor {

// The row height enters both the size of each suggestion and the height computed for the whole
// list, so the two stay in step.
constexpr int kTodoSuggestionMaxWidth = 480;
constexpr int kTodoSuggestionMaxHeight = 260;
constexpr int kTodoSuggestionRowHeight = 48;

QLabel *editorLabel(const QString &text, const QString &name, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

QWidget *todoBadgeChip(QString icon, const QString &text, QWidget *parent) {
    auto *badge = new QWidget(parent);
    auto *row = widgets::styleBox<QHBoxLayout>(badge, QStringLiteral("gameTodoBadge"), {8, 2, 8, 2}, 4);
    auto *glyph = new QLabel(badge);
    glyph->setPixmap(widgets::iconPixmap(icon, QColor(theme::AppColors::infoText), 14));
    row->addWidget(glyph);
    auto *label = new QLabel(text, badge);
    label->setObjectName(QStringLiteral("gameTodoBadgeText"));
    row->addWidget(label);
    return badge;
}

// The sheet takes its height from its content when the window tells it its size: after the
// content grew or shrank, it is told again.
void refitSheet(QWidget *inside) {
    QWidget *top = inside ? inside->window() : nullptr;
    // A widget without a parent is its own window; it sits in no sheet yet, and nothing is sent.
    if (top && top != inside) {
        // The event carries the same size twice because only the new layout pass is wanted.
        // sendEvent delivers it before returning, so an event on the stack is enough.
        QResizeEvent event(top->size(), top->size());
        QCoreApplication::sendEvent(top, &event);
    }
}

} // namespace todo_editor

using namespace todo_editor;

GameTodoEditorStrings GameTodoEditorStrings::fromCatalogue() {
    // The texts are matched by position, so this order has to follow that of the strings'
    // declaration; a swap would compile and show the wrong text.
    return {widgets::kitText("todoEditorDescription"),  widgets::kitText("todoEditorAssignedTo"),
            widgets::kitText("todoEditorSearchPerson"), widgets::kitText("todoEditorUnassigned"),
            widgets::kitText("todoEditorPrivateTitle"), widgets::kitText("todoEditorPrivateSubtitle"),
            widgets::kitText("todoEditorGuest"),        widgets::kitText("todoEditorNoMatch"),
            widgets::kitText("todoEditorSave"),         widgets::kitText("todoBadgeAssigned")};
}

// ---- route guard ----

std::optional<int> GameTodoEditorRouteGuard::begin(std::optional<QString> todoId) {
    // While one editor is active a second gets no token, and show then returns without opening a
    // sheet.
    if (_activeToken) {
        return std::nullopt;
    }
    // The counter only goes up, so a token from an earlier editor cannot match a later one. The
    // reset below also drops a dismiss request that was made while no editor was open.
    _activeToken = ++_counter;
    _route.clear();
    _dismissRequested = false;
    _todoId = std::move(todoId);
    return _activeToken;
}

// Ties the sheet to the editor that began with token. A token that is no longer the active one, or
// a null sheet, is ignored.
void GameTodoEditorRouteGuard::attach(widgets::SheetOverlay *route, int token) {
    if (_activeToken != token || !route) {
        return;
    }
    _route = route;
    // A dismiss can arrive after begin but before there is a sheet to close; it is made up for
    // here. The closing waits for the next turn of the event loop because attach is called while
    // the sheet's body is still being built. The timer lapses if the sheet is destroyed first, and
    // the weak handle lets it notice when the guard has gone.
    if (_dismissRequested) {
        std::weak_ptr<GameTodoEditorRouteGuard *> weak = _self;
        QTimer::singleShot(0, route, [weak] {
            if (auto self = weak.lock(); self && *self) {
                (*self)->dismiss();
            }
        });
    }
}

// Frees the guard for the next editor. The token check keeps a late call from an earlier editor
// from releasing the one that is open now.
void GameTodoEditorRouteGuard::finish(int token) {
    if (_activeToken != token) {
        return;
    }
    _activeToken.reset();
    _route.clear();
    _dismissRequested = false;
    _todoId.reset();
}

void GameTodoEditorRouteGuard::dismiss() {
    // Recorded even without a sheet, so that attach can act on it later.
    _dismissRequested = true;
    if (_route && !_route->isClosing()) {
        // _route is emptied before closing, so a dismiss that comes in during closeWith finds
        // nothing left to close. The local pointer keeps the target for the call.
        QPointer<widgets::SheetOverlay> route = _route;
        _route.clear();
        route->closeWith(QVariant());
    }
}

// ---- assignee gate ----

QCoro::Task<bool> GameTodoAssigneeRefreshGate::run(std::function<QCoro::Task<bool>()> job) {
    // The coroutine holds the state itself, so the lines after a wait do not depend on the gate
    // still being alive.
    std::shared_ptr<State> state = _state;
    if (!state->running || state->running->isDone()) {
        // Each run has its own number, by which the end of a run tells whether the stored one is
        // still its own.
        const int generation = ++state->generation;
        std::weak_ptr<State> weak = state;
        // The lambda captures nothing and takes all it needs as parameters, because a coroutine
        // copies its parameters into its frame, whereas captures would vanish with the lambda
        // while the job is still suspended. It also keeps job, and whatever that captured, alive
        // until the end.
        auto wrapped = [](std::function<QCoro::Task<bool>()> job, std::weak_ptr<State> weak,
                          int generation) -> QCoro::Task<bool> {
            // The step runs on success and on failure alike, and clears only its own run.
            struct ClearRun {
                std::weak_ptr<State> weak;
                int generation;
                ~ClearRun() {
                    // The number goes up once more when a run ends, which tells the code that
                    // started it that it is already over.
                    if (auto s = weak.lock(); s && s->generation == generation) {
                        s->running.reset();
                        ++s->generation;
                    }
                }
            } clear{weak, generation};
            auto working = job();
            co_return co_await working;
        };
        SharedTask<bool> run(wrapped(std::move(job), weak, generation), QStringLiteral("GameTodoAssignees"));
        // A job may finish before control gets back here. Say the number was 4: the run gets 5,
        // and its end raises it to 6, so 5 no longer matches and the finished run is not stored.
        // Without this check it would be stored after its own clean-up had passed.
        if (state->generation == generation) {
            state->running.emplace(run);
        }
        auto waiting = run.result();
        co_return co_await waiting;
    }
    // A caller that arrives during a run gets that run's outcome, and its own job is not started.
    // The copy matters because the stored run is reset when the job ends, possibly while this
    // caller still waits.
    const SharedTask<bool> shared = *state->running;
    auto waiting = shared.result();
    co_return co_await waiting;
}

// ---- assignee field ----

GameTodoAssigneeField::GameTodoAssigneeField(const GameTodoEditorStrings &strings, QList<GameTodoAssignee> assignees,
                                             std::optional<GameTodoAssignee> selected, bool hasSelectedId,
                                             std::function<void(std::optional<GameTodoAssignee>)> onChanged,
                                             QWidget *parent)
    : QWidget(parent), _strings(strings), _assignees(std::move(assignees)), _selected(std::move(selected)),
      _hasUnresolvedInitialAssignment(hasSelectedId && !_selected), _onChanged(std::move(onChanged)) {
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 6);
    auto *label = editorLabel(_strings.assignedTo, QStringLiteral("gameTodoAssigneeLabel"), this);
    column->addWidget(label);

    auto *frame = new QWidget(this);
    auto *row = widgets::styleBox<QHBoxLayout>(frame, QStringLiteral("gameTodoAssigneeFrame"), {8, 2, 4, 2}, 6);
    auto *icon = new QLabel(frame);
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("search"), QColor(theme::AppColors::textMuted), 18));
    row->addWidget(icon);
    _controller = new QLineEdit(frame);
    _controller->setObjectName(QStringLiteral("gameTodoAssigneeField"));
    _controller->setPlaceholderText(_strings.searchPerson);
    _controller->setFrame(false);
    _controller->setMinimumHeight(34);
    label->setBuddy(_controller);
    // The label stands outside the field's frame, so the reader is told the name itself.
    _controller->setAccessibleName(_strings.assignedTo);
    row->addWidget(_controller, 1);
    _clear = new QToolButton(frame);
    _clear->setObjectName(QStringLiteral("gameTodoClearAssignee"));
    _clear->setToolTip(_strings.unassigned);
    _clear->setAccessibleName(_strings.unassigned);
    _clear->setIcon(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::textBody), 18));
    _clear->setAutoRaise(true);
    _clear->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(_clear);
    column->addWidget(frame);

    _suggestions = new QListWidget(this);
    _suggestions->setObjectName(QStringLiteral("gameTodoAssigneeSuggestions"));
    _suggestions->setAccessibleName(_strings.assignedTo);
    _suggestions->setMaximumSize(kTodoSuggestionMaxWidth, kTodoSuggestionMaxHeight);
    _suggestions->hide();
    column->addWidget(_suggestions);
    _noMatch = editorLabel(_strings.noMatch, QStringLiteral("gameTodoAssigneeNoMatch"), this);
    _noMatch->hide();
    column->addWidget(_noMatch);

    if (_selected) {
        _settingText = true;
        _controller->setText(_selected->fullName());
        _settingText = false;
    }
    // Set by hand because textChanged is not connected yet when the initial name is filled in.
    _clear->setVisible(!_controller->text().isEmpty());
    _controller->installEventFilter(this);
    // textEdited comes only from the user's typing, so edited() may drop the chosen person there.
    // textChanged also follows setText, and _settingText tells the handler below when the field
    // itself is writing and the list should stay as it is.
    connect(_controller, &QLineEdit::textEdited, this, &GameTodoAssigneeField::edited);
    connect(_controller, &QLineEdit::textChanged, this, [this](const QString &text) {
        _clear->setVisible(!text.isEmpty());
        if (!_settingText) {
            refreshSuggestions();
        }
    });
    connect(_clear, &QToolButton::clicked, this, &GameTodoAssigneeField::clear);
    auto pick = [this](QListWidgetItem *item) {
        // The list may be filtered, so its row number is not the person's place;
        // refreshSuggestions stores the index into _assignees with each item. A missing item gives
        // -1 and is ignored.
        const int index = item ? item->data(Qt::UserRole).toInt() : -1;
        if (index >= 0 && index < _assignees.size()) {
            choose(_assignees[index]);
        }
    };
    connect(_suggestions, &QListWidget::itemClicked, this, pick);
    connect(_suggestions, &QListWidget::itemActivated, this, pick);
}

QWidget *GameTodoAssigneeField::suggestionRow(const QString &initials, const QString &name, const QString &second) {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("gameTodoAssigneeSuggestion"));
    // Lets clicks through to the list beneath; otherwise the row would take them and itemClicked
    // would not fire. The row is made without a parent because setItemWidget hands it to the list.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *line = widgets::newLayout<QHBoxLayout>(row, {8, 4, 8, 4}, 10);
    auto *avatar = new QLabel(initials, row);
    avatar->setObjectName(QStringLiteral("gameTodoAssigneeInitials"));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(34, 34);
    line->addWidget(avatar);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new QLabel(name, row);
    title->setObjectName(QStringLiteral("gameTodoAssigneeName"));
    auto *detail = new QLabel(second, row);
    detail->setObjectName(QStringLiteral("gameTodoAssigneeNumber"));
    texts->addWidget(title);
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    return row;
}

// Takes the first letter of each name that is not blank: "anna" and "berg" give "AB", "anna" alone
// gives "A", and two blank names give an empty circle.
QString GameTodoAssigneeField::initials(const GameTodoAssignee &assignee) {
    QString result;
    const QString first = assignee.firstName.trimmed();
    const QString last = assignee.lastName.trimmed();
    if (!first.isEmpty()) {
        result += first.left(1).toUpper();
    }
    if (!last.isEmpty()) {
        result += last.left(1).toUpper();
    }
    return result;
}

// Filters by the same test as refreshSuggestions, so a change to the search has to be made in
// both. The query is in lower case, while searchableText() is compared just as it comes; a blank
// query lets everybody through.
QList<GameTodoAssignee> GameTodoAssigneeField::matches() const {
    const QString query = _controller->text().trimmed().toLower();
    if (query.isEmpty()) {
        return _assignees;
    }
    QList<GameTodoAssignee> found;
    for (const GameTodoAssignee &assignee : _assignees) {
        if (assignee.searchableText().contains(query)) {
            found << assignee;
        }
    }
    return found;
}

void GameTodoAssigneeField::refreshSuggestions() {
    // The list is rebuilt from nothing each time; clearing it also removes the row widgets that
    // belong to the old items.
    _suggestions->clear();
    const QString query = _controller->text().trimmed().toLower();
    int shown = 0;
    for (int i = 0; i < _assignees.size(); ++i) {
        const GameTodoAssignee &assignee = _assignees[i];
        if (!query.isEmpty() && !assignee.searchableText().contains(query)) {
            continue;
        }
        const QString second =
            assignee.isGuest ? _strings.guest + QStringLiteral(" · ") + assignee.memberNumber : assignee.memberNumber;
        // The row draws the person: the initials in a circle, the name over the number.
        auto *item = new QListWidgetItem;
        item->setData(Qt::UserRole, i);
        item->setData(Qt::AccessibleTextRole, assignee.fullName());
        item->setSizeHint(QSize(0, kTodoSuggestionRowHeight));
        _suggestions->addItem(item);
        _suggestions->setItemWidget(item, suggestionRow(initials(assignee), assignee.fullName(), second));
        ++shown;
    }
    // With the focus in an empty field all people are offered; without focus a query is needed to
    // open the list. At most one of the list and the "no match" line is visible, and the latter
    // also appears when there are no people at all.
    const bool open = _controller->hasFocus() || !query.isEmpty();
    _suggestions->setVisible(open && shown > 0);
    // Three rows give 8 + 3 * 48 = 152. Six would need 296 and are held at 260, where the list
    // scrolls.
    _suggestions->setFixedHeight(std::min(kTodoSuggestionMaxHeight, 8 + shown * kTodoSuggestionRowHeight));
    _noMatch->setVisible(open && shown == 0);
    refitSheet(this);
}

bool GameTodoAssigneeField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _controller) {
        // Entering the field opens the suggestions though its text has not changed. Nothing here
        // reacts to the focus leaving, so the list stays open when the arrow key below moves the
        // focus into it.
        if (event->type() == QEvent::FocusIn) {
            refreshSuggestions();
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Down && _suggestions->isVisible() && _suggestions->count() > 0) {
                _suggestions->setFocus();
                _suggestions->setCurrentRow(0);
                // The key is used up here, so the line edit does not see it as well.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GameTodoAssigneeField::edited(const QString &text) {
    if (_hasUnresolvedInitialAssignment) {
        _hasUnresolvedInitialAssignment = false;
        if (_onChanged) {
            _onChanged(std::nullopt);
        }
        return;
    }
    // Any departure from the chosen person's full name ends the choice, so the field cannot show
    // one name while another person is saved. Typing a full name does not choose anyone; that
    // takes a pick from the list.
    if (_selected && text != _selected->fullName()) {
        _selected.reset();
        if (_onChanged) {
            _onChanged(std::nullopt);
        }
    }
}

void GameTodoAssigneeField::choose(const GameTodoAssignee &assignee) {
    _selected = assignee;
    _hasUnresolvedInitialAssignment = false;
    // Without the flag the new text would run through refreshSuggestions and open the list again
    // right after the choice.
    _settingText = true;
    _controller->setText(assignee.fullName());
    _settingText = false;
    _suggestions->hide();
    _noMatch->hide();
    refitSheet(this);
    // Reported last, when the field's own state and display are already settled.
    if (_onChanged) {
        _onChanged(assignee);
    }
}

void GameTodoAssigneeField::clear() {
    // The flag holds back the refresh while the selection still stands; the list is rebuilt below,
    // once everything has been reset and reported.
    _settingText = true;
    _controller->clear();
    _settingText = false;
    _selected.reset();
    _hasUnresolvedInitialAssignment = false;
    if (_onChanged) {
        _onChanged(std::nullopt);
    }
    _controller->setFocus();
    // Needed beside setFocus, because a field that already has the focus gets no FocusIn and would
    // not open its list.
    refreshSuggestions();
}

// ---- form ----

GameTodoEditorForm::GameTodoEditorForm(const GameTodoEditorStrings &strings, QList<GameTodoAssignee> assignees,
                                       std::optional<GameTodo> initialTodo, bool allowAssignment,
                                       std::function<void(GameTodoEditorResult)> onSubmit, QWidget *parent)
    : QWidget(parent), _onSubmit(std::move(onSubmit)) {
    setObjectName(QStringLiteral("gameTodoEditorForm"));
    if (initialTodo) {
        _selectedAssigneeId = initialTodo->assignedMemberId;
        if (_selectedAssigneeId) {
            for (const GameTodoAssignee &assignee : assignees) {
                if (assignee.id == *_selectedAssigneeId) {
                    _selectedAssignee = assignee;
                    break;
                }
            }
        }
        _isPrivate = initialTodo->isPrivate && initialTodo->assignedMemberId.has_value();
    }
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 14);

    widgets::SheetFieldOptions text;
    text.label = strings.description;
    text.hint = strings.description;
    text.initialValue = initialTodo ? std::optional<QString>(initialTodo->text) : std::nullopt;
    text.autofocus = true;
    text.onSubmitted = [this](const QString &) { submit(); };
    _text = new widgets::AppSheetField(text, this);
    _text->editor()->setObjectName(QStringLiteral("gameday_todo_text"));
    _text->editor()->setAccessibleName(strings.description);
    column->addWidget(_text);

    if (allowAssignment) {
        _assigneeField = new GameTodoAssigneeField(
            strings, assignees, _selectedAssignee, _selectedAssigneeId.has_value(),
            [this](std::optional<GameTodoAssignee> assignee) { assigneeChanged(std::move(assignee)); }, this);
        column->addWidget(_assigneeField);

        auto *box = new QWidget(this);
        auto *row = widgets::newLayout<QHBoxLayout>(box, {0, 0, 0, 0}, 10);
        auto *lock = new QLabel(box);
        lock->setPixmap(widgets::iconPixmap(QStringLiteral("lock_outline"), QColor(theme::AppColors::textBody), 20));
        row->addWidget(lock, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        _private = new QCheckBox(strings.privateTitle, box);
        _private->setObjectName(QStringLiteral("gameTodoPrivateCheckbox"));
        // Puts the box to the right of its text.
        _private->setLayoutDirection(Qt::RightToLeft);
        texts->addWidget(_private);
        texts->addWidget(editorLabel(strings.privateSubtitle, QStringLiteral("gameTodoPrivateSubtitle"), box));
        row->addLayout(texts, 1);
        column->addWidget(box);
        connect(_private, &QCheckBox::toggled, this, [this](bool on) { _isPrivate = on; });
        refreshPrivate();
    }

    auto *save = new widgets::AppSheetPrimaryButton(
        strings.save, [this] { submit(); }, false, QStringLiteral("check_circle_outline"), this);
    save->setObjectName(QStringLiteral("gameday_todo_save"));
    column->addWidget(save);
}

void GameTodoEditorForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Shown and styled, the form knows its real height.
    QTimer::singleShot(0, this, [this] { refitSheet(this); });
}

// Losing the assignee also switches private off, and choosing someone later does not bring it
// back. As the field reports nobody as soon as a chosen name is edited, typing over the name has
// this effect too. A direct change from one person to another leaves the flag as it is.
void GameTodoEditorForm::assigneeChanged(std::optional<GameTodoAssignee> assignee) {
    if (assignee) {
        _selectedAssigneeId = assignee->id;
    } else {
        _selectedAssigneeId.reset();
        _isPrivate = false;
    }
    _selectedAssignee = std::move(assignee);
    refreshPrivate();
}

void GameTodoEditorForm::refreshPrivate() {
    // The checkbox exists only when assignment is allowed.
    if (!_private) {
        return;
    }
    // Keeps setChecked from firing toggled, which would write _isPrivate from within its own
    // refresh.
    const QSignalBlocker block(_private);
    _private->setChecked(_isPrivate);
    _private->setEnabled(_selectedAssigneeId.has_value());
}

void GameTodoEditorForm::submit() {
    const QString text = _text->text().trimmed();
    // A blank text is not saved: nothing is reported, and the sheet stays open.
    if (text.isEmpty()) {
        return;
    }
    GameTodoEditorResult result;
    result.text = text;
    result.assignedMemberId = _selectedAssigneeId;
    // Checked again at the end, so a result cannot be private without an assignee, whatever the
    // members say.
    result.isPrivate = _selectedAssigneeId.has_value() && _isPrivate;
    if (_onSubmit) {
        _onSubmit(result);
    }
}

// ---- sheet ----

QCoro::Task<std::optional<GameTodoEditorResult>>
GameTodoEditorSheet::show(QWidget *host, QList<GameTodoAssignee> assignees, bool allowAssignment,
                          std::shared_ptr<GameTodoEditorRouteGuard> guard, QString title,
                          std::optional<GameTodo> initialTodo) {
    const GameTodoEditorStrings strings = GameTodoEditorStrings::fromCatalogue();
    // The guard is used without a null check, so the caller has to pass one. From here on, each
    // way out has to call finish with this token, or no editor could be opened again.
    const std::optional<int> token = guard->begin(initialTodo ? std::optional<QString>(initialTodo->id) : std::nullopt);
    if (!token) {
        co_return std::nullopt;
    }
    const int myToken = *token;
    const QString icon = initialTodo ? QStringLiteral("description") : QStringLiteral("add");
    widgets::AppFormSheet::BodyBuilder build = [strings, assignees, initialTodo, allowAssignment, guard,
                                                myToken](widgets::SheetOverlay *sheet) -> QWidget * {
        // Comes before the form is built, so the guard knows the sheet from the moment it has a
        // body.
        guard->attach(sheet, myToken);
        // The form's callback may run when the sheet has already gone; the guarded pointer turns
        // that into no action.
        QPointer<widgets::SheetOverlay> route(sheet);
        return new GameTodoEditorForm(strings, assignees, initialTodo, allowAssignment,
                                      [route](GameTodoEditorResult result) {
                                          if (route) {
                                              // Closing with the result is what ends the wait in
                                              // show, which reads it back as the same type.
                                              route->closeWith(QVariant::fromValue(result));
                                          }
                                      });
    };
    std::optional<GameTodoEditorResult> result;
    try {
        auto showing = widgets::AppFormSheet::show<GameTodoEditorResult>(host, std::move(build), icon, title);
        result = co_await showing;
    } catch (...) {
        // An exception also has to release the guard before it travels on; otherwise begin would
        // refuse every later editor.
        guard->finish(myToken);
        throw;
    }
    guard->finish(myToken);
    co_return result;
}

// ---- badges ----

bool GameTodoAssignmentBadges::hasBadges(const GameTodo &todo) {
    // The same two conditions under which the constructor adds a chip, so a caller can leave out a
    // widget that would be empty. A change to one has to be made in the other.
    return todo.assignedMemberId.has_value() || todo.isPrivate;
}

GameTodoAssignmentBadges::GameTodoAssignmentBadges(const GameTodo &todo,
                                                   const std::optional<GameTodoAssignee> &assignee,
                                                   const GameTodoEditorStrings &strings, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("gameTodoAssignmentBadges"));
    auto *flow = new widgets::FlowLayout(this, 6, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    if (todo.assignedMemberId) {
        // An assignee who is not known, or whose name is empty, still gets a chip, with the
        // general "assigned" text in place of the name.
        const QString name = assignee ? assignee->fullName() : QString();
        flow->addWidget(
            todoBadgeChip(QStringLiteral("person_outline"), name.isEmpty() ? strings.assignedBadge : name, this));
    }
    if (todo.isPrivate) {
        flow->addWidget(todoBadgeChip(QStringLiteral("lock_outline"), strings.privateTitle, this));
    }
}

} // namespace quorvel
