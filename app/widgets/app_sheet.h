#pragma once

#include "widgets/material_icons.h"
#include "widgets/modal_overlay.h"

#include <QPushButton>
#include <QString>
#include <QVariant>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QToolButton;

namespace quorvel::widgets {

// A boolean that tells its listeners when it changes (a form's "busy" state).
class ObservableBool : public QObject {
    Q_OBJECT

public:
    explicit ObservableBool(bool value = false, QObject *parent = nullptr) : QObject(parent), _value(value) {}
    bool value() const { return _value; }
    void setValue(bool value) {
        if (_value != value) {
            _value = value;
            emit changed(value);
        }
    }

signals:
    void changed(bool value);

private:
    bool _value;
};

// A modal sheet that rises from the bottom of the window over a 45 % black barrier: drag
// handle, header (icon tile, title, close button), divider, and a body that scrolls.
class SheetOverlay : public ModalOverlay {
    Q_OBJECT

public:
    struct Config {
        QString title;
        std::optional<QString> icon;
        double maxHeightFraction = 0.92;
        bool isDismissible = true;   // tapping outside closes
        bool dragDismissible = true; // dragging down closes
        ObservableBool *busy = nullptr;
    };

    SheetOverlay(QWidget *host, Config config);

    // Takes ownership of body and shows it inside the sheet.
    void setBody(QWidget *body);
    void setBodyMargins(const QMargins &margins);
    QWidget *body() const { return _body; }
    QWidget *sheetSurface() const { return _surface; }
    QToolButton *closeButton() const { return _close; }
    bool isBusy() const { return _config.busy && _config.busy->value(); }
    int surfaceHeight() const;

    void openSheet();

protected:
    QWidget *surface() const override { return _surface; }
    void layoutSurface() override;
    bool barrierDismissible() const override { return _config.isDismissible && !_config.busy; }
    bool dismissAllowed() const override { return !isBusy(); }
    void paintBehindSurface(QPainter &painter) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyBusy();

    Config _config;
    QWidget *_surface = nullptr;
    QWidget *_chrome = nullptr;
    QWidget *_bodyHost = nullptr;
    QScrollArea *_scroll = nullptr;
    QToolButton *_close = nullptr;
    QWidget *_body = nullptr;
    int _dragOffset = 0;
    int _dragStartY = -1;
};

// A form field of a sheet: its label above a dense text field.
struct SheetFieldOptions {
    enum class Input { Text, Number, SignedDecimal, Email, Phone, Url };
    QString label;
    std::optional<QString> initialValue;
    std::optional<QString> hint;
    Input keyboardType = Input::Text;
    int maxLines = 1;
    bool obscureText = false;
    bool autofocus = false;
    std::optional<QString> prefixIcon;
    std::optional<int> maxLength;
    std::function<void(const QString &)> onChanged;
    std::function<void(const QString &)> onSubmitted;
};

class AppSheetField : public QWidget {
    Q_OBJECT

public:
    explicit AppSheetField(SheetFieldOptions options, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    // Exactly one of these is set: the single-line field, or the multi-line one.
    QLineEdit *lineEdit() const { return _line; }
    QPlainTextEdit *textEdit() const { return _multi; }
    QWidget *editor() const;
    bool isMultiLine() const { return _multi != nullptr; }

private:
    void changed();

    SheetFieldOptions _options;
    QLineEdit *_line = nullptr;
    QPlainTextEdit *_multi = nullptr;
    QLabel *_counter = nullptr;
};

// The full-width primary button of a sheet. Without an action it is disabled; while busy it
// shows only a small white progress circle and ignores presses.
class AppSheetPrimaryButton : public QPushButton {
    Q_OBJECT

public:
    AppSheetPrimaryButton(const QString &label, std::function<void()> onPressed, bool busy = false,
                          std::optional<QString> icon = std::nullopt, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    void setOnPressed(std::function<void()> onPressed);
    QString label() const { return _label; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QString _label;
    std::function<void()> _onPressed;
    bool _busy;
    std::optional<QString> _icon;
    QTimer *_spin = nullptr;
    int _angle = 0;
};

struct FormSheetOptions {
    bool isDismissible = true;
    ObservableBool *busyListenable = nullptr;
};

class AppFormSheet {
public:
    // Builds the form; the form closes the sheet with its result (sheet->closeWith(value)).
    using BodyBuilder = std::function<QWidget *(SheetOverlay *sheet)>;
    using Options = FormSheetOptions;

    static SheetOverlay *open(QWidget *host, const BodyBuilder &body, QString icon, const QString &title,
                              Options options = {});

    // Completes after the sheet has left the screen: the form's result, or nullopt when the
    // sheet was closed without one.
    template <typename T>
    static QCoro::Task<std::optional<T>> show(QWidget *host, BodyBuilder body, QString icon, QString title,
                                              Options options = {}) {
        auto completion = open(host, body, icon, title, options)->completion();
        const QVariant result = co_await awaitOverlay(completion);
        if (!result.isValid()) {
            co_return std::nullopt;
        }
        co_return result.template value<T>();
    }
};

class AppPickerSheet {
public:
    // Opens a sheet listing rows; its result is the index of the tapped row (an int QVariant).
    static SheetOverlay *open(QWidget *host, QList<QWidget *> rows, const QString &title,
                              std::optional<QString> icon = std::nullopt);

    template <typename T>
    static QCoro::Task<std::optional<T>> show(QWidget *host, std::function<QWidget *(const T &)> itemBuilder,
                                              QList<T> options, QString title,
                                              std::optional<QString> icon = std::nullopt) {
        QList<QWidget *> rows;
        for (const T &option : options) {
            rows.append(itemBuilder(option));
        }
        auto completion = open(host, rows, title, icon)->completion();
        const QVariant result = co_await awaitOverlay(completion);
        if (!result.isValid()) {
            co_return std::nullopt;
        }
        const int index = result.toInt();
        if (index < 0 || index >= options.size()) {
            co_return std::nullopt;
        }
        co_return options.at(index);
    }
};

} // namespace quorvel::widgets
