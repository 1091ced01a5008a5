#include "ResultAnnouncer.h"

#include <QAccessibleWidget>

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

QAccessibleInterface* ResultAnnouncer::AccessibleFactory(const QString&, QObject* object)
{
    if (auto* announcer = qobject_cast<ResultAnnouncer*>(object))
        return new QAccessibleWidget(announcer, QAccessible::Notification);
    return nullptr;
}
