#pragma once

#include "widgets/material_icons.h"

#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

namespace quorvel::widgets {

// How a header title fits the space the buttons leave: the font size tried down in steps of 0.5
// to 15.5, the width at that size, and whether it still overflows (by more than half a pixel).
struct HeaderTitleFit {
    double fontSize = 0;
    double width = 0;
    bool overflows = false;
};

inline constexpr double headerTitleStartSize = 20.0;
inline constexpr double headerTitleMinimumSize = 15.5;
inline constexpr int marqueeStartPauseMs = 1100;
inline constexpr int marqueeEndPauseMs = 850;

// widthAt answers the title's width on one line at a font size.
HeaderTitleFit fitHeaderTitle(double available, double startSize, const std::function<double(double)> &widthAt);
// How far an overflowing title scrolls: its overflow plus 12.
double headerMarqueeDistance(double width, double available);
// One way of the marquee: 22 ms a pixel, 1,200 to 6,500 ms.
int headerMarqueeDurationMs(double distance);

// A header title that fits long texts: it shrinks, then scrolls back and forth; under reduced
// motion it is cut with an ellipsis and shows the whole text as its tooltip.
class AdaptiveHeaderTitle : public QWidget {
    Q_OBJECT

public:
    explicit AdaptiveHeaderTitle(const QString &text, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return _text; }

    // What the last layout chose.
    HeaderTitleFit fit() const { return _fit; }
    bool marqueeRunning() const { return _running; }
    double marqueeDistance() const { return _distance; }
    bool elided() const { return _elided; }
    // The controller of the scroll (0 at the start, 1 fully shifted); tests step it.
    QVariantAnimation *controller() const { return _controller; }
    // The pause before the next scroll, or null.
    QTimer *pendingTimer() const { return _pending; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 28}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QFont fontAt(double size) const;
    void relayout();
    void configureMarquee(double distance);
    void stopMarquee();
    void onFinished();
    void startPause(int ms, bool forward);

    QString _text;
    HeaderTitleFit _fit;
    QVariantAnimation *_controller;
    QTimer *_pending = nullptr;
    double _distance = 0;
    bool _running = false;
    bool _elided = false;
    bool _forward = true;
};

// The top bar of nearly every screen: white title and buttons over the brand navy gradient with
// the header pattern, 56 high (plus a tab bar when there is one), no elevation. The title is an
// AdaptiveHeaderTitle unless a title widget replaces it.
class AppHeaderBar : public QWidget {
    Q_OBJECT

public:
    explicit AppHeaderBar(const QString &title, QWidget *parent = nullptr);
    static constexpr int preferredHeight = 56;

    void setTitle(const QString &title);
    QString title() const;
    // Replaces the adaptive title (the bar takes ownership).
    void setTitleWidget(QWidget *title);
    void setLeading(QWidget *leading);
    void addAction(QWidget *action);
    // Shown below the main row; the bar grows by its height.
    void setTabBar(QWidget *tabBar);
    void setCenterTitle(bool centre);
    AdaptiveHeaderTitle *adaptiveTitle() const { return _title; }
    // 56, plus the tab bar's preferred height.
    int preferredBarHeight() const;
    QSize sizeHint() const override { return {360, preferredBarHeight()}; }

    // A round white icon button for this bar.
    static QToolButton *makeButton(QString icon, const QString &tooltip, const QString &objectName,
                                   QWidget *parent = nullptr);
    // The page's back arrow as the leading button; the caller says where it leads.
    QToolButton *addBackButton(const QString &tooltip, const QString &objectName);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVBoxLayout *_column;
    QHBoxLayout *_row;
    AdaptiveHeaderTitle *_title;
    QWidget *_titleWidget = nullptr;
    QWidget *_tabBar = nullptr;
    bool _centre = false;
};

} // namespace quorvel::widgets
