#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quorvel::stadium {

// The three match types side by side; the chosen one filled navy with a check mark.
class PositionTagSelector : public QWidget {
    Q_OBJECT

public:
    explicit PositionTagSelector(const QString &tag, QWidget *parent = nullptr);
    QString tag() const { return _tag; }
    void setTag(const QString &tag);
    QPushButton *option(const QString &tag) const;

signals:
    void tagChosen(const QString &tag);

private:
    void refresh();

    QString _tag;
    QList<QPushButton *> _options;
};

// The offered position colours as 48 by 48 swatches; the chosen one framed in black. A colour
// that is not offered frames none.
class PositionColorSwatches : public QWidget {
    Q_OBJECT

public:
    explicit PositionColorSwatches(const QColor &color, QWidget *parent = nullptr);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    const QList<QPushButton *> &swatches() const { return _swatches; }

signals:
    void colorChosen(const QColor &color);

private:
    void refresh();

    QColor _color;
    QList<QPushButton *> _swatches;
};

// What a position's fields show when they are built.
struct PositionFieldValues {
    QString name;
    QString shortName;
    QString description;
    QString tag;
    QColor color;
};

// The fields that describe a position, each under its label; the text fields' object names are
// namePrefix followed by "Name", "ShortName" and "Description".
struct PositionFields {
    QLineEdit *name;
    QLineEdit *shortName;
    QPlainTextEdit *description;
    PositionTagSelector *tags;
    PositionColorSwatches *colors;
};
// The add sheet and the edit page describe a position with the same fields; they go into column,
// owned by parent.
PositionFields addPositionFields(QVBoxLayout *column, QWidget *parent, const QString &namePrefix,
                                 const PositionFieldValues &values);

} // namespace quorvel::stadium

namespace quorvel::stadium {

// Two or more buttons side by side while at least 360 pixels are available, otherwise one under
// the other at full width.
class AdaptiveButtonRow : public QWidget {
public:
    explicit AdaptiveButtonRow(QWidget *parent = nullptr);
    void addButton(QWidget *button);
    bool inRow() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *_layout;
};

} // namespace quorvel::stadium
