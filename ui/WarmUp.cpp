/*
 * Draws the trial texts off screen once and, on Wayland, schedules two early repaints.
 */
#include "WarmUp.h"

#include "TrialController.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

void WarmUp(const QFont& font)
{
    // The image is discarded on return; only what Qt itself caches for the font can remain.
    QImage scratch(8, 8, QImage::Format_RGB32);
    QPainter painter(&scratch);
    painter.setFont(font);
    painter.drawText(0, 0,
                     QString::fromUtf8(TrialController::kStartCaption) + ' ' +
                         QString::fromUtf8(TrialController::kReadyCaption) + " 0123456789:.-> ms AMP " +
                         QString::fromUtf8(TrialController::kFalseStart));
}

void WarmUpRepaints(QWidget& widget)
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return;
    // The widget is each timer's context: destroying it cancels the call, so the captured
    // reference cannot dangle.
    for (const int ms : {500, 1000})
        QTimer::singleShot(ms, &widget, [&widget] { widget.repaint(); });
}
