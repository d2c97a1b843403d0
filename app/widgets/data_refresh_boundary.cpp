/*
 * Puts a widget under a banner and reloads its data when a notice with the same scope key and a
 * shared area arrives. onNotice() leads either to the banner or to reload(), which starts the
 * coroutine runReload(); the banner's button enters at reload() too. _refreshing and
 * _refreshQueued keep reloads from overlapping within a scope, and _generation tells a run of an
 * earlier scope from a current one. updateBanner() carries the flags over to the widgets. wrap()
 * builds such a widget for an organisation and keeps its key in step with the coordinator's scope.
 */
#include "widgets/data_refresh_boundary.h"

#include "utils/fire_and_forget.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

DataRefreshBoundary::DataRefreshBoundary(Options options, QWidget *child, QWidget *parent)
    : QWidget(parent), _options(std::move(options)) {
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    _banner = new QWidget(this);
    auto *row = new QHBoxLayout(_banner);
    auto *icon = new QLabel(_banner);
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("refresh"), palette().color(QPalette::WindowText), 18));
    _label = new QLabel(_banner);
    _button = new QPushButton(_options.actionLabel, _banner);
    _button->setFlat(true);
    row->addWidget(icon);
    row->addWidget(_label, 1);
    row->addWidget(_button);
    column->addWidget(_banner);
    if (child) {
        // Ownership passes to the boundary, and the stretch of 1 gives the child the height the
        // banner leaves.
        child->setParent(this);
        column->addWidget(child, 1);
    }
    connect(_button, &QPushButton::clicked, this, [this] { reload(true); });
    if (_options.coordinator) {
        _subscription = connect(_options.coordinator, &DataRefreshCoordinator::notice, this,
                                [this](const DataRefreshNotice &notice) { onNotice(notice); });
    }
    updateBanner();
}

DataRefreshBoundary::~DataRefreshBoundary() {
    // Comes first so that a reload still awaiting its callback finds its token invalidated when it
    // resumes.
    _lifetime.invalidate();
    disconnect(_subscription);
}

void DataRefreshBoundary::setScopeKey(const QString &scopeKey) {
    if (scopeKey == _options.scopeKey) {
        return;
    }
    _options.scopeKey = scopeKey;
    _bannerVisible = false;
    _failed = false;
    _refreshQueued = false;
    // Lets the new scope reload while the old run is still waiting. That run noted its generation
    // at the start, say 4; the increment makes it 5, so on completion it returns without touching
    // these flags.
    _refreshing = false;
    ++_generation;
    updateBanner();
}

QString DataRefreshBoundary::bannerLabelText() const {
    return _label->text();
}

void DataRefreshBoundary::onNotice(const DataRefreshNotice &notice) {
    if (notice.scopeKey != _options.scopeKey) {
        return;
    }
    // One shared area is enough; a notice without areas, or a boundary without any, starts
    // nothing.
    const bool concerns = std::any_of(notice.areas.begin(), notice.areas.end(),
                                      [this](DataRefreshArea area) { return _options.areas.count(area) > 0; });
    if (!concerns) {
        return;
    }
    if (_options.deferAutomaticReload) {
        _bannerVisible = true;
        updateBanner();
        return;
    }
    if (_refreshing) {
        // Several notices during one run collapse into a single follow-up.
        _refreshQueued = true;
        return;
    }
    reload(false);
}

void DataRefreshBoundary::reload(bool forced) {
    if (_refreshing) {
        _refreshQueued = true;
        return;
    }
    // QCoro tasks start running at once, so _refreshing is already set when this call returns.
    fireAndForget(runReload(forced), QStringLiteral("DataRefreshBoundary"), QStringLiteral("reload"));
}

QCoro::Task<void> DataRefreshBoundary::runReload(bool forced) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const quint64 generation = _generation;
    _refreshing = true;
    _failed = false;
    updateBanner();
    // The manual callback needs a click, deferral and a callback that is set; otherwise onRefresh
    // runs. The local copy keeps the callable's captures alive across the co_await.
    Reload callback = forced && _options.deferAutomaticReload && _options.onManualReload ? _options.onManualReload
                                                                                         : _options.onRefresh;
    bool succeeded = true;
    try {
        if (callback) {
            auto work = guarded(alive, callback());
            co_await work;
        }
    } catch (const CancelledException &) {
        // This handler must precede the general one, which would count a cancelled run as a
        // failure and go on to use members.
        throw;
    } catch (...) {
        succeeded = false;
    }
    if (generation != _generation) {
        co_return;
    }
    if (succeeded) {
        _bannerVisible = false;
    } else {
        _failed = true;
        _bannerVisible = true;
    }
    // Cleared before the follow-up below, since reload() would otherwise only queue the request
    // again.
    _refreshing = false;
    // A request queued during a failed reload is dropped; the banner offers the retry.
    const bool again = succeeded && _refreshQueued;
    _refreshQueued = false;
    updateBanner();
    if (again) {
        // Reached when deferral was switched on after a notice had been queued: the reload is then
        // offered in the banner instead of started.
        if (_options.deferAutomaticReload) {
            _bannerVisible = true;
            updateBanner();
        } else {
            reload(false);
        }
    }
}

void DataRefreshBoundary::updateBanner() {
    _label->setText(_failed ? failedText : _options.bannerText);
    _button->setEnabled(!_refreshing);
    _banner->setVisible(_bannerVisible);
}

QWidget *GlobalDataRefreshBoundary::wrap(const QString &organizationId, const std::optional<QString> &gameId,
                                         DataRefreshAreas areas, DataRefreshBoundary::Reload onRefresh, QWidget *child,
                                         bool deferAutomaticReload, DataRefreshBoundary::Reload onManualReload) {
    auto &global = GlobalDataRefresh::instance();
    DataRefreshCoordinator *coordinator = global.coordinator();
    if (gameId || !coordinator) {
        return child;
    }
    // The boundary follows the active scope: it reloads only while the scope is this
    // organisation's, and a later sign-in or switch to it turns the reloads on.
    const auto keyFor = [organizationId](const std::optional<DataRefreshScope> &scope) {
        return scope && scope->organizationId == organizationId ? scope->key() : QString();
    };
    DataRefreshBoundary::Options options;
    options.coordinator = coordinator;
    options.scopeKey = keyFor(coordinator->scope());
    options.areas = std::move(areas);
    options.onRefresh = std::move(onRefresh);
    options.deferAutomaticReload = deferAutomaticReload;
    options.onManualReload = std::move(onManualReload);
    auto *boundary = new DataRefreshBoundary(options, child);
    // With the boundary as context, Qt removes the connection when it is destroyed, so the
    // captured pointer stays valid. Only the key changes here; loading waits for the next matching
    // notice.
    QObject::connect(coordinator, &DataRefreshCoordinator::scopeChanged, boundary,
                     [boundary, coordinator, keyFor] { boundary->setScopeKey(keyFor(coordinator->scope())); });
    return boundary;
}

} // namespace quorvel
