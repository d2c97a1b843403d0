#pragma once

#include <QCheckBox>
#include <QColor>

namespace quorvel::widgets {

// An on/off switch drawn as a track and a white knob, the knob at the end while on; a check box
// to readers and the keyboard.
class SwitchToggle : public QCheckBox {
    Q_OBJECT

public:
    explicit SwitchToggle(const QColor &accent, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {46, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    QColor _accent;
};

} // namespace quorvel::widgets
