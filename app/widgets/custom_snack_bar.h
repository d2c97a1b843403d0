#pragma once

#include "widgets/material_icons.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>

class QTimer;
class QVariantAnimation;

namespace quorvel::widgets {

// The one short, self-closing notice at the bottom of a window. A new notice replaces the
// visible one at once. context is any widget of the window that shows it.
class CustomSnackBar {
public:
    enum class Kind { Success, Info, Error };

    static void showSuccess(QWidget *context, const QString &message);
    static void showInfo(QWidget *context, const QString &message);
    // Shows the friendly text for a raw error or backend message (friendlyErrorText).
    static void showError(QWidget *context, const QString &message);
    // Shows the friendly text for a caught error, chosen by its type and code first.
    static void showError(QWidget *context, std::exception_ptr error);

    // The notice visible in context's window, or null.
    static class SnackBarWidget *current(QWidget *context);

private:
    static void show(QWidget *context, Kind kind, const QString &message, int durationMs = 3000);
};

// The visible body: a rounded box in the kind's colour with a white icon and up to four
// lines of white text, floating 16 from the sides and 18 above the bottom of the window.
class SnackBarWidget : public QWidget {
    Q_OBJECT

public:
    SnackBarWidget(QWidget *window, CustomSnackBar::Kind kind, const QString &text, int durationMs);

    CustomSnackBar::Kind kind() const { return _kind; }
    QString text() const { return _text; }
    QColor fill() const;
    int durationMs() const { return _durationMs; }
    // Starts hiding; the widget deletes itself when gone.
    void dismiss();

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    int textHeight(int width) const;
    QRect boxRect() const;

    CustomSnackBar::Kind _kind;
    QString _text;
    int _durationMs;
    double _appear = 0;
    bool _dismissing = false;
    QPointer<QWidget> _window;
    QTimer *_timer = nullptr;
    QVariantAnimation *_animation = nullptr;
};

} // namespace quorvel::widgets
