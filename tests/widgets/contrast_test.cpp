// Every text of the kit stands out from what it is drawn on: at least 4.5:1 (WCAG AA), measured
// on the rendered widget, since a role's colour and a background from another rule can clash.
#include "support/contrast_probe.h"
#include "support/coro_test.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/form_kit.h"
#include "widgets/list_screen_kit.h"
#include "widgets/styled_box.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;
using theme::AppColors::brand;

namespace {

struct Sample {
    QColor text;
    QColor background;
};

// The text colour the style gives the widget, and the colour behind its text as rendered on a
// surface of the given colour (a point in the padding, above the text).
Sample renderOn(QWidget *widget, QRgb surface, QPalette::ColorRole textRole) {
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette = theme::AppTheme::lightPalette();
    palette.setColor(QPalette::Window, QColor::fromRgba(surface));
    page.setPalette(palette);
    page.setStyleSheet(theme::AppTheme::styleSheet());
    auto *layout = widgets::newLayout<QVBoxLayout>(&page, {16, 16, 16, 16});
    widget->setParent(&page);
    layout->addWidget(widget);
    page.resize(320, widget->sizeHint().height() + 32);
    page.show();
    test::drainEvents(std::chrono::milliseconds(5));
    const QImage image = page.grab().toImage();
    const QPoint inPadding = widget->geometry().topLeft() + QPoint(widget->width() / 2, 2);
    const QColor background = image.pixelColor(inPadding);
    // A translucent text colour is seen blended over what is behind it.
    const QColor text = widget->palette().color(textRole);
    const float a = text.alphaF();
    const QColor seen = QColor::fromRgbF(text.redF() * a + background.redF() * (1 - a),
                                         text.greenF() * a + background.greenF() * (1 - a),
                                         text.blueF() * a + background.blueF() * (1 - a));
    Sample sample{seen, background};
    widget->setParent(nullptr);
    delete widget;
    return sample;
}

template <typename W> std::function<QWidget *()> withRole(const char *role) {
    return [role] {
        auto *widget = new W;
        widget->setText(QStringLiteral("Aa"));
        if (role)
            widget->setProperty("kitRole", QString::fromLatin1(role));
        return widget;
    };
}

} // namespace

TEST(KitContrast, EveryRoleMeetsFourAndAHalfToOneOnItsSurface) {
    const QRgb white = 0xFFFFFFFF;
    const QRgb page = 0xFFF4F6FA; // the light page of notices such as maintenance
    struct Case {
        const char *name;
        std::function<QWidget *()> make;
        QRgb surface;
        QPalette::ColorRole textRole;
    };
    const auto typed = [] { return new QLineEdit(QStringLiteral("Aa")); };
    std::vector<Case> cases = {
        {"button", withRole<QPushButton>(nullptr), white, QPalette::ButtonText},
        {"button text", withRole<QPushButton>("text"), white, QPalette::ButtonText},
        {"button text on page", withRole<QPushButton>("text"), page, QPalette::ButtonText},
        {"button mutedText", withRole<QPushButton>("mutedText"), white, QPalette::ButtonText},
        {"button outlined", withRole<QPushButton>("outlined"), white, QPalette::ButtonText},
        {"field text", typed, white, QPalette::Text},
    };
    for (const char *role : {"displayLarge", "displayMedium", "headlineSmall", "titleLarge", "labelLarge", "bodyLarge",
                             "bodyMedium", "dialogTitle", "dialogBody", "fieldLabel", "fieldError", "infoLabel",
                             "infoValue", "cardTitle", "cardDetail", "emptyTitle", "emptyMessage"}) {
        cases.push_back({role, withRole<QLabel>(role), white, QPalette::WindowText});
        cases.push_back({role, withRole<QLabel>(role), page, QPalette::WindowText});
    }
    cases.push_back({"headerTitle", withRole<QLabel>("headerTitle"), brand, QPalette::WindowText});

    for (const Case &c : cases) {
        const Sample sample = renderOn(c.make(), c.surface, c.textRole);
        EXPECT_GE(theme::contrastRatio(sample.text, sample.background), 4.5)
            << c.name << ": " << sample.text.name().toStdString() << " on " << sample.background.name().toStdString();
    }
}

// A hint in an empty field is read like text: every kind of field the screens use shows it at
// 4.5:1 or more against the field's own fill.
TEST(KitContrast, FieldPlaceholdersMeetFourAndAHalfToOne) {
    struct Case {
        const char *name;
        std::function<QWidget *()> make;
        std::function<QWidget *(QWidget *)> field; // the painted field inside what make built
    };
    const auto self = [](QWidget *w) { return w; };
    const std::vector<Case> cases = {
        {"kit line edit",
         [] {
             auto *edit = new QLineEdit;
             edit->setPlaceholderText(QStringLiteral("Aa"));
             return edit;
         },
         self},
        {"kit text area",
         [] {
             auto *edit = new QPlainTextEdit;
             edit->setPlaceholderText(QStringLiteral("Aa"));
             return edit;
         },
         self},
        {"search bar", [] { return new widgets::ListScreenSearchBar(QStringLiteral("Aa"), {}); }, self},
        {"sign-in field",
         [] {
             auto *field = new widgets::LoginField(QStringLiteral("Label"), false, QStringLiteral("field"));
             field->edit()->setPlaceholderText(QStringLiteral("Aa"));
             return field;
         },
         [](QWidget *w) { return static_cast<QWidget *>(static_cast<widgets::LoginField *>(w)->edit()); }},
    };
    // Fields under a style sheet take the application's palette, not their parent's.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(theme::AppTheme::lightPalette());
    for (const Case &c : cases) {
        QWidget page;
        page.setAutoFillBackground(true);
        page.setStyleSheet(theme::AppTheme::styleSheet());
        auto *layout = new QVBoxLayout(&page);
        QWidget *made = c.make();
        layout->addWidget(made);
        page.resize(320, made->sizeHint().height() + 40);
        page.show();
        test::drainEvents(std::chrono::milliseconds(5));
        QWidget *field = c.field(made);
        const QImage image = field->grab().toImage();
        const QColor fill = image.pixelColor(field->width() / 2, 4);
        const QColor hint = field->palette().color(QPalette::PlaceholderText);
        const float a = hint.alphaF();
        const QColor seen =
            QColor::fromRgbF(hint.redF() * a + fill.redF() * (1 - a), hint.greenF() * a + fill.greenF() * (1 - a),
                             hint.blueF() * a + fill.blueF() * (1 - a));
        EXPECT_GE(theme::contrastRatio(seen, fill), 4.5)
            << c.name << ": " << seen.name().toStdString() << " on " << fill.name().toStdString();
        // Typed text keeps the kit's dark colour.
        EXPECT_EQ(field->palette().color(QPalette::Text), QColor::fromRgba(theme::AppColors::textPrimary)) << c.name;
    }
    QApplication::setPalette(before);
}

// Column headers (the file dialog's list, say) are drawn by the style from the palette's button
// colour, which is the brand navy: their dark text must not end up on it.
TEST(KitContrast, ColumnHeadersMeetFourAndAHalfToOne) {
    const QPalette before = QApplication::palette();
    QApplication::setPalette(theme::AppTheme::lightPalette());
    QWidget page;
    page.setStyleSheet(theme::AppTheme::styleSheet());
    auto *layout = new QVBoxLayout(&page);
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    auto *view = new QTreeView(&page);
    view->setModel(&model);
    layout->addWidget(view);
    page.resize(420, 240);
    page.show();
    test::drainEvents(std::chrono::milliseconds(5));
    QHeaderView *header = view->header();
    const QImage image = header->grab().toImage();
    const QRect first(header->sectionViewportPosition(0), 0, header->sectionSize(0), header->height());
    EXPECT_GE(test::drawnContrast(image, first), 4.5)
        << "header fill " << image.pixelColor(first.topLeft() + QPoint(1, 1)).name().toStdString();
    QApplication::setPalette(before);
}

TEST(KitContrast, RatioFollowsWcag) {
    EXPECT_DOUBLE_EQ(theme::contrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(theme::contrastRatio(Qt::white, Qt::white), 1.0);
    // The dark blue that once labelled a control on the navy brand.
    EXPECT_NEAR(theme::contrastRatio(QColor::fromRgba(0xFF1E3A8A), QColor::fromRgba(brand)), 1.62, 0.01);
}
