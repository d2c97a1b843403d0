/*
 * Supplies the widgets and helpers that console screens are assembled from. A loading screen sets
 * _body and calls mountLoading, which places the page, renders once and leaves progress showing
 * until the queued first load runs. Each showRead then goes back to progress, hands the read to
 * _reads and, in its callback, renders before uncovering the content. The remaining functions
 * build small widgets, word failures and open or close pages through the navigator found from a
 * given widget.
 */
#include "screens/admin/admin_screen_parts.h"

#include "screens/admin/ui/admin_kit.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "theme/app_colors.h"
#include "utils/errors.h"
#include "utils/shown_error_text.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quorvel::admin {

namespace {

// Figure cards in as many columns of at least 230 pixels as fit, up to four, each 80 high.
class AdminScreenPartsGrid final : public QWidget {
public:
    static constexpr int kSpacing = 12;
    static constexpr int kCellHeight = 80;

    // Makes each card a child, so the grid deletes the cards with itself. A card must not be
    // deleted earlier on its own, as _cards keeps the plain pointer that resizeEvent uses.
    AdminScreenPartsGrid(QList<QWidget *> cards, QWidget *parent) : QWidget(parent), _cards(std::move(cards)) {
        for (QWidget *card : _cards) {
            card->setParent(this);
        }
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The clamp keeps at least one column, so the divisions by the column count are safe from
    // zero: width 100 gives 0, raised to 1; 700 gives 3; 1200 gives 5, cut to 4.
    static int columnsFor(int width) { return std::clamp(width / 230, 1, 4); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int cols = columnsFor(width);
        // Rounds up, so a part-filled last row counts: 5 cards in 3 columns give (5 + 2) / 3 = 2
        // rows and a height of 2 * 80 + 12 = 172. Without cards it gives 0 rows, and the check
        // below avoids a negative gap.
        const int rows = (static_cast<int>(_cards.size()) + cols - 1) / cols;
        return rows == 0 ? 0 : rows * kCellHeight + (rows - 1) * kSpacing;
    }
    QSize sizeHint() const override { return {480, heightForWidth(480)}; }

protected:
    void resizeEvent(QResizeEvent *) override {
        const int cols = columnsFor(width());
        // Kept as a fraction and rounded only per card, so errors do not add up along a row. At
        // width 700 a cell is 225.33 wide, and the cards start at 0, 237 and 475.
        const double cellWidth = (width() - double(kSpacing) * (cols - 1)) / cols;
        for (int i = 0; i < _cards.size(); ++i) {
            _cards.at(i)->setGeometry(qRound((i % cols) * (cellWidth + kSpacing)),
                                      (i / cols) * (kCellHeight + kSpacing), qRound(cellWidth), kCellHeight);
        }
        // The row count changes with the width, so the minimum is set anew to keep the rows from
        // being squeezed.
        setMinimumHeight(heightForWidth(width()));
    }

private:
    QList<QWidget *> _cards;
};

} // namespace

// The progress page is added first and so has index 0, which loading() and setLoading() rely on.
// The body starts out loading, with an empty widget as content.
AdminLoadingBody::AdminLoadingBody(const QString &progressName, QWidget *parent) : QStackedWidget(parent) {
    auto *progressPage = new QWidget(this);
    auto *column = new QVBoxLayout(progressPage);
    column->addStretch(1);
    auto *progress = new QProgressBar(progressPage);
    progress->setObjectName(progressName);
    // An empty range makes the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progress->setAccessibleName(AdminText::t("adminKitLoading"));
    column->addWidget(progress, 0, Qt::AlignHCenter);
    column->addStretch(1);
    addWidget(progressPage);
    setContent(new QWidget);
}

// Takes ownership of content, which must be a new widget: passing the current one again would get
// it deleted while shown.
void AdminLoadingBody::setContent(QWidget *content) {
    // Read before the removal, because taking out the visible content makes the stack fall back to
    // index 0, which would look like loading.
    const bool wasLoading = loading();
    if (_content) {
        removeWidget(_content);
        // Deleted later, so a signal handler of a widget inside the old content can trigger the
        // replacement and still return safely.
        _content->deleteLater();
    }
    _content = content;
    addWidget(content);
    setCurrentIndex(wasLoading ? 0 : 1);
}

void AdminLoadingBody::setLoading(bool loading) {
    setCurrentIndex(loading ? 0 : 1);
}

// _body starts as null and must be set before this call. The first load is only queued here, so
// the render and the switch to progress below come before it.
void AdminLoadingScreen::mountLoading(AdminPage *page, const QString &refreshName,
                                      std::function<void(const QString &reason)> load) {
    adminMountLoadingPage(this, page, refreshName, std::move(load));
    render();
    _body->setLoading(true);
}

QCoro::Task<void> AdminLoadingScreen::showRead(AdminLoadingState::Read read, AdminLoadingState::Failed failed) {
    _body->setLoading(true);
    // The reads run under the state's token: the state is this page's, so done finds the page.
    return _reads->read(std::move(read), std::move(failed), [this] {
        // Rendered while progress still covers the content, so the outdated content does not show
        // in between.
        render();
        _body->setLoading(false);
    });
}

// The returned function keeps both plain pointers, so key has to be a string that lives on, such
// as a literal, and screen must still exist when the function is called.
std::function<void(std::exception_ptr)> adminReadFailure(QWidget *screen, const char *key) {
    return [screen, key](std::exception_ptr failure) {
        widgets::CustomSnackBar::showError(screen, AdminText::t(key).arg(shownErrorText(failure)));
    };
}

QToolButton *adminRefreshAction(const QString &objectName, QWidget *parent) {
    return widgets::AppHeaderBar::makeButton(QStringLiteral("refresh"), AdminText::t("adminKitRefresh"), objectName,
                                             parent);
}

void adminMountLoadingPage(QWidget *owner, AdminPage *page, const QString &refreshName,
                           std::function<void(const QString &reason)> load) {
    QToolButton *refresh = adminRefreshAction(refreshName);
    QObject::connect(refresh, &QToolButton::clicked, owner, [load] { load(QStringLiteral("refresh")); });
    page->addAction(refresh);
    adminMountPage(owner, page);
    // With owner as the context, the call is dropped if owner is destroyed first. The delay also
    // lets owner's constructor finish before load uses it.
    QTimer::singleShot(0, owner, [load] { load(QStringLiteral("open")); });
}

void adminMountPage(QWidget *owner, QWidget *page) {
    auto *outer = widgets::newLayout<QVBoxLayout>(owner, {0, 0, 0, 0});
    outer->addWidget(page);
}

QLineEdit *adminSearchField(const QString &objectName, const QString &placeholder, QWidget *parent) {
    auto *search = new QLineEdit(parent);
    search->setObjectName(objectName);
    search->setPlaceholderText(placeholder);
    search->setAccessibleName(placeholder);
    search->setMinimumHeight(38);
    search->addAction(widgets::icon(QStringLiteral("search"), QColor(theme::AppColors::textInkMuted), 18),
                      QLineEdit::LeadingPosition);
    return search;
}

QLabel *adminCountLabel(const QString &objectName, QWidget *parent) {
    auto *count = new QLabel(parent);
    count->setObjectName(objectName);
    count->setProperty("shellRole", QStringLiteral("adminCount"));
    return count;
}

void adminShowFailure(QWidget *screen, const std::exception_ptr &failure) {
    widgets::CustomSnackBar::showError(screen, AdminText::t("adminKitError").arg(shownErrorText(failure)));
}

// Rethrows the failure to find out its type, so it must not be null. Anything but an AppException
// falls through the empty handler to errorText.
QString adminFailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppException &e) {
        return e.message();
    } catch (...) {
    }
    return errorText(failure);
}

QWidget *adminFigureGrid(const QList<QWidget *> &cards, QWidget *parent) {
    auto *grid = new AdminScreenPartsGrid(cards, parent);
    grid->setObjectName(QStringLiteral("admin_figure_grid"));
    return grid;
}

// Takes over page in either case: without a navigator it is deleted at once, so the caller must
// not rely on page afterwards.
void adminPushPage(QWidget *from, QWidget *page) {
    if (AppNavigator *navigator = nav::navigatorOf(from)) {
        navigator->push(page);
    } else {
        delete page;
    }
}

void adminClosePage(QWidget *from) {
    if (AppNavigator *navigator = nav::navigatorOf(from)) {
        navigator->closeRouteOf(from);
    }
}

} // namespace quorvel::admin
