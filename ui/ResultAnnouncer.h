#pragma once

#include <QWidget>

// Has screen readers speak each result line as it is added, wherever the focus is: they
// present a notification the moment it is shown. Nothing to see: it has no size and paints
// nothing.
class ResultAnnouncer final : public QWidget {
    Q_OBJECT

public:
    explicit ResultAnnouncer(QWidget* parent);

    // Shows the notification again, now with this text.
    void Announce(const QString& text);
};
