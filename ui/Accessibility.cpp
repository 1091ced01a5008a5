#include "Accessibility.h"

#include "Quirlex_Unit1.h"
#include "ResultAnnouncer.h"
#include "TMemo.h"
#include "TMemoAccessible.h"
#include "TPanel.h"
#include "TSpeedButton.h"
#include "TSpeedButtonAccessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>

namespace {

// The program as assistive technology lists it: by its name, described in words rather than
// by Qt's default, the path of the executable.
class ApplicationAccessible final : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("Quirlex");
        case QAccessible::Description:
            // As the desktop entry describes the program.
            return QStringLiteral(QUIRLEX_APP_COMMENT);
        default:
            return QAccessibleApplication::text(t);
        }
    }
};

QAccessibleInterface* AccessibleInterface(const QString&, QObject* object)
{
    if (object == QCoreApplication::instance() && qobject_cast<QApplication*>(object))
        return new ApplicationAccessible;
    if (auto* form = qobject_cast<TForm1*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);  // named by its title
    if (auto* panel = qobject_cast<TPanel*>(object))
        return new QAccessibleWidget(panel, panel->AccessibleRole());
    if (auto* button = qobject_cast<TSpeedButton*>(object))
        return new TSpeedButtonAccessible(button);
    if (auto* memo = qobject_cast<TMemo*>(object))
        return new TMemoAccessible(memo);
    if (auto* announcer = qobject_cast<ResultAnnouncer*>(object))
        return new QAccessibleWidget(announcer, QAccessible::Notification);
    return nullptr;
}

}  // namespace

void InstallAccessibility()
{
    QAccessible::installFactory(AccessibleInterface);
}
