#include "ResultAnnouncer.h"

ResultAnnouncer::ResultAnnouncer(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    hide();
}

void ResultAnnouncer::Announce(const QString& text)
{
    setAccessibleName(text);
    // Hidden and shown again, so that the same line twice is spoken twice.
    hide();
    show();
}
