#pragma once

#include "utils/json_utils.h"

#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

#include <any>
#include <concepts>
#include <functional>
#include <vector>

namespace quorvel {

// A route's typed arguments: a copyable struct that names its route in kRoute.
template <typename T>
concept RouteArguments = std::copy_constructible<T> && requires {
    { T::kRoute } -> std::convertible_to<const char *>;
};

template <RouteArguments Args> QString routeName() {
    return QString::fromLatin1(Args::kRoute);
}

// The name and arguments a page was opened with.
struct RouteSettings {
    RouteSettings() = default;
    RouteSettings(QString routeName, Json routeArguments, std::any typedArguments = {})
        : name(std::move(routeName)), arguments(std::move(routeArguments)), typed(std::move(typedArguments)) {}

    QString name;
    Json arguments;
    // The typed arguments of a route registered with addRoute; empty for the others.
    std::any typed;
};

// A stack of pages, the topmost one shown. Pages are opened by name through the route table or
// directly as widgets; each page is wrapped in the application frame before it is shown.
class AppNavigator : public QWidget {
    Q_OBJECT

public:
    using RouteBuilder = std::function<QWidget *(const RouteSettings &)>;
    using PageFrame = std::function<QWidget *(QWidget *page)>;
    using RoutePredicate = std::function<bool(const RouteSettings &)>;

    explicit AppNavigator(QWidget *parent = nullptr);
    ~AppNavigator() override;

    void setRoute(const QString &name, RouteBuilder builder);
    bool hasRoute(const QString &name) const;
    // Registers the page of Args's route; the builder may build none (then nothing opens).
    // Pages open it by name with nav::open(from, Args{...}).
    template <RouteArguments Args> void addRoute(std::function<QWidget *(const Args &)> builder) {
        setRoute(routeName<Args>(), [builder = std::move(builder)](const RouteSettings &settings) -> QWidget * {
            const Args *arguments = std::any_cast<Args>(&settings.typed);
            return arguments && builder ? builder(*arguments) : nullptr;
        });
    }
    // The page of the typed route name for arguments, with the settings it opens with; null when
    // this navigator has no such route or the route built no page.
    QWidget *buildTyped(const QString &name, std::any arguments, RouteSettings &settings) const;
    // Wraps every page before it is shown; a frame must return page itself or a widget around it.
    void setPageFrame(PageFrame frame) { _frame = std::move(frame); }
    // Whether page changes may animate; transitions read it.
    void setAnimationsEnabled(bool enabled) { _animationsEnabled = enabled; }
    bool animationsEnabled() const { return _animationsEnabled; }

    QWidget *push(QWidget *page, RouteSettings settings = {});
    // Unknown names throw AppException.
    QWidget *pushNamed(const QString &name, Json arguments = nullptr);
    QWidget *pushReplacement(QWidget *page, RouteSettings settings = {});
    QWidget *pushReplacementNamed(const QString &name, Json arguments = nullptr);
    // Pushes page, then removes the routes below it until keep() accepts one; a predicate that
    // never accepts leaves page alone on the stack.
    QWidget *pushAndRemoveUntil(QWidget *page, const RoutePredicate &keep, RouteSettings settings = {});
    bool canPop() const { return _routes.size() > 1; }
    bool pop();
    // Closes the route that holds page, with the routes above it (the pages it opened), wherever
    // it lies. The bottom route stays (only those above it close, and the answer is false, so
    // that the caller replaces it); false also when page is in no route.
    bool closeRouteOf(const QWidget *page);
    void popUntil(const RoutePredicate &keep);
    // Replaces the whole stack by page (the home page).
    void resetTo(QWidget *page, RouteSettings settings = {});

    int depth() const { return static_cast<int>(_routes.size()); }
    bool isTopmost(const QWidget *page) const;
    QWidget *topPage() const;
    RouteSettings topRoute() const;
    QList<RouteSettings> routes() const;

signals:
    void routesChanged();

private slots:
    void popPageThatAskedToClose();

private:
    struct Entry {
        RouteSettings settings;
        QPointer<QWidget> page;
        QPointer<QWidget> framed;
    };

    QWidget *build(const QString &name, Json arguments, RouteSettings &settings) const;
    void add(QWidget *page, RouteSettings settings);
    // Pushes page and takes away up to replaced routes right below it (the pages it replaces).
    QWidget *pushReplacing(QWidget *page, RouteSettings settings, std::size_t replaced);
    QWidget *pushNamedReplacing(const QString &name, Json arguments, std::size_t replaced);
    void removeAt(std::size_t index);
    void showTop();

    QStackedLayout *_stack;
    QHash<QString, RouteBuilder> _table;
    PageFrame _frame;
    std::vector<Entry> _routes;
    bool _animationsEnabled = true;
};

} // namespace quorvel
