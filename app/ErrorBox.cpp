/*
 * Two string functions without shared state, one making a title from a path, one finishing a
 * message.
 */
#include "ErrorBox.h"

QString ApplicationTitle(const QString& executablePath)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps everything. "/opt/QUIRLEX.bin" ends as
    // "Quirlex".
    QString name = executablePath.mid(executablePath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype period = name.indexOf(QLatin1Char('.'));
    if (period >= 0)
        name.truncate(period);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& message)
{
    if (message.isEmpty() || message.endsWith(QLatin1Char('.')))
        return message;
    return message + QLatin1Char('.');
}
