#pragma once

#include "widgets/material_icons.h"
#include "widgets/modal_overlay.h"

#include <QColor>
#include <QFrame>
#include <QPushButton>
#include <QString>

#ifndef Q_MOC_RUN // moc cannot parse the C++20 library headers behind these
#include <qcoro/qcorotask.h>
#endif

#include <optional>

class QBoxLayout;
class QLabel;
class QScrollArea;

namespace quorvel::widgets {

// The look of a dialog's or sheet's primary button.
class AppPopup {
public:
    // Style sheet: the given colour (dark blue by default), white label and icon, flat, radius 8,
    // label 15 semi-bold.
    static QString primaryButton(std::optional<QColor> background = std::nullopt);
    // Gives button that look from the application's sheet (the brand's or the destructive tone).
    static void stylePrimaryButton(QPushButton *button, std::optional<QColor> background = std::nullopt);
    static QPushButton *makePrimaryButton(const QString &label, std::optional<QColor> background = std::nullopt,
                                          QWidget *parent = nullptr);
};

// The small rounded tile in the accent colour that carries a dialog's or sheet's icon.
class IconTile : public QWidget {
public:
    IconTile(QString icon, QColor accent, double tileOpacity, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _icon;
    QColor _accent;
    double _tileOpacity;
};

// Action buttons of a dialog: in a line aligned to the end (wrapping), or stacked at full width.
class DialogActions : public QWidget {
public:
    explicit DialogActions(QList<QWidget *> actions, QWidget *parent = nullptr);
    void setInRow(bool inRow);
    bool inRow() const { return _inRow; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override { arrange(width(), false); }

private:
    int arrange(int width, bool measureOnly) const;
    QList<QWidget *> _actions;
    bool _inRow = true;
};

// The common dialog surface: optional icon on an accent tile, title, body, actions.
class AppDialog : public QFrame {
    Q_OBJECT

public:
    AppDialog(const QString &title, std::optional<QString> icon, std::optional<QColor> accent, QWidget *body,
              QList<QWidget *> actions, QWidget *parent = nullptr);

    // The width a dialog takes in a window of hostWidth: at most 480, keeping 40 free each side.
    static int widthFor(int hostWidth);

    // Applies the responsive rules for this width (header row or column, actions in a line or
    // stacked) and fixes the width.
    void setDialogWidth(int width);
    // The height the content wants at the current width.
    int contentHeight() const;

    bool headerIsColumn() const { return _headerColumn; }
    bool actionsInRow() const { return _actions && _actions->inRow(); }
    QColor accent() const { return _accent; }
    QWidget *body() const { return _body; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor _accent;
    QWidget *_inner = nullptr;
    QScrollArea *_scroll = nullptr;
    QBoxLayout *_header = nullptr;
    DialogActions *_actions = nullptr;
    QWidget *_body = nullptr;
    bool _headerColumn = false;
};

// An overlay that centres one AppDialog.
class DialogOverlay : public ModalOverlay {
    Q_OBJECT

public:
    DialogOverlay(QWidget *host, AppDialog *dialog, bool barrierDismissible);
    AppDialog *dialog() const { return _dialog; }

protected:
    QWidget *surface() const override { return _dialog; }
    void layoutSurface() override;
    bool barrierDismissible() const override { return _barrierDismissible; }
    void paintBehindSurface(QPainter &painter) override;

private:
    AppDialog *_dialog;
    bool _barrierDismissible;
};

// The two buttons of a confirmation: a line aligned to the end when at least 360 are available,
// otherwise both at full width with cancel above confirm.
class ConfirmButtons : public QWidget {
public:
    ConfirmButtons(QPushButton *cancel, QPushButton *confirm, QWidget *parent = nullptr);
    bool inRow() const { return width() >= 360; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    QPushButton *_cancel;
    QPushButton *_confirm;
};

struct ConfirmOptions {
    std::optional<QString> cancelLabel;  // "Cancel" / "Abbrechen"
    std::optional<QString> confirmLabel; // "Delete" / "Löschen"
    bool destructive = true;
    QString icon = QStringLiteral("warning_amber");
};

class AppConfirmDialog {
public:
    // Opens the question over host's window; true only when the confirm button was pressed.
    static QCoro::Task<bool> show(QWidget *host, QString title, QString message, ConfirmOptions options = {});
    // Opens it and returns the overlay (the task above, without waiting).
    static DialogOverlay *open(QWidget *host, const QString &title, const QString &message,
                               const ConfirmOptions &options = {});
};

// A label/value row of an information dialog.
class AppInfoRow : public QWidget {
public:
    AppInfoRow(const QString &label, const QString &value, QString icon, QWidget *parent = nullptr);
};

struct InfoOptions {
    std::optional<QString> icon;
    std::optional<QString> message;
    QWidget *content = nullptr;        // wins over message
    std::optional<QString> closeLabel; // "Close" / "Schließen"
};

class AppInfoDialog {
public:
    static QCoro::Task<void> show(QWidget *host, QString title, InfoOptions options = {});
    static DialogOverlay *open(QWidget *host, const QString &title, const InfoOptions &options = {});
};

class UnauthorizedDialog {
public:
    // Shows the notice and returns at once.
    static DialogOverlay *show(QWidget *host, const QString &message);
};

} // namespace quorvel::widgets
