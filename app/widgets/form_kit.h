#pragma once

#include "widgets/material_icons.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class QVBoxLayout;

namespace quorvel::widgets {

// A small turning arc: the busy state of a button or a page.
class BusySpinner : public QWidget {
public:
    explicit BusySpinner(QColor color, int size = 20, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void timerEvent(QTimerEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QColor _color;
    int _size;
    int _angle = 0;
    int _timer = 0;
};

// A form field: the label in bold above a filled white field with a rounded outline, and the
// validator's message under it (hidden while empty).
class LoginField : public QWidget {
    Q_OBJECT

public:
    LoginField(const QString &label, bool obscure, const QString &objectName, QWidget *parent = nullptr);
    QLineEdit *edit() const { return _edit; }
    QString text() const { return _edit->text(); }
    void setText(const QString &text) { _edit->setText(text); }
    // Shows message under the field (empty hides it); answers whether the field is valid.
    bool setError(const QString &message);
    QString error() const { return _error->text(); }
    void setLeadingIcon(QString icon);
    // An eye button at the end that shows or hides the text; takes no focus.
    void addVisibilityToggle();

signals:
    void submitted();

private:
    QLineEdit *_edit;
    QLabel *_error;
};

// A full-width filled button in color with white text, 48 high.
QPushButton *primaryButton(const QString &text, const QColor &color, const QString &objectName,
                           QWidget *parent = nullptr);
// An outlined button in the brand blue.
QPushButton *outlinedButton(const QString &text, const QString &objectName, QWidget *parent = nullptr);
// A flat text button in the brand blue.
QPushButton *textButton(const QString &text, const QString &objectName, QWidget *parent = nullptr);
// Puts a spinner into button in place of its text while busy; the text comes back afterwards.
void setButtonBusy(QPushButton *button, bool busy, const QString &text);
// A white rounded card for a form, at most maxWidth wide, centred in a scroll area filling host.
// Room kept free under a scrolled form for the error notice that floats over the window's lower edge.
inline constexpr int kNoticeClearance = 96;
QWidget *centredCard(QWidget *content, int maxWidth, QWidget *host);
// The top of a sign-in form page: screen's centred title bar, and the form (returned) whose column,
// 14 apart, opens with the centred icon. The caller fills column and puts the form on outer.
QWidget *formPageTop(QWidget *screen, const QString &title, QString icon, const QColor &colour, int iconSize,
                     QVBoxLayout **outer, QVBoxLayout **column);
// A label with wrapping text in one of the sign-in looks the theme names (its "shellRole").
QLabel *roleLabel(const QString &text, const char *role, const QString &objectName = {}, QWidget *parent = nullptr);
// A label with wrapping text in the given CSS style.
QLabel *styledLabel(const QString &text, const QString &css, const QString &objectName = {}, QWidget *parent = nullptr);

} // namespace quorvel::widgets
