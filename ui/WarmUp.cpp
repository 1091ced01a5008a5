#include "WarmUp.h"

#include "SystemClock.h"
#include "TrialController.h"

#include <QFont>
#include <QImage>
#include <QPainter>

void WarmUp(const QFont& font)
{
    // The C library reads the zone on its first conversion to local time.
    SystemClock().Now();

    QImage scratch(8, 8, QImage::Format_RGB32);
    QPainter painter(&scratch);
    painter.setFont(font);
    painter.drawText(0, 0,
                     QString::fromUtf8(TrialController::kStartCaption) + ' ' +
                         QString::fromUtf8(TrialController::kReadyCaption) + " 0123456789:.-> ms AMP " +
                         QString::fromUtf8(TrialController::kFalseStart));
}
