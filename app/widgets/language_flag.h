#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace quorvel::widgets {

// The flag of an interface language ("de" the German, any other the British), painted: emoji fonts
// are missing on many desktops.
void paintLanguageFlag(QPainter &painter, const QRectF &box, const QString &languageCode);

// A language's flag as a widget of 40 x 28.
class LanguageFlag : public QWidget {
public:
    explicit LanguageFlag(QString languageCode, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _code;
};

} // namespace quorvel::widgets
