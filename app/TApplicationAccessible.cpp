/*
 * Gives screen readers fixed, untranslated texts for the application object's name and
 * description.
 */
#include "TApplicationAccessible.h"

QString TApplicationAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        return QStringLiteral("Quirlex");
    case QAccessible::Description:
        // As the desktop entry describes the program.
        return QStringLiteral(QUIRLEX_APP_COMMENT);
    // Value, Help and the other roles keep Qt's own answers.
    default:
        return QAccessibleApplication::text(t);
    }
}
