#pragma once

#include <QAccessibleWidget>

class TSpeedButton;

// The start button as assistive technology sees it: a button named by its caption whose press
// action does what a mouse press does. Qt's own button interface clicks instead, which a
// speed button ignores.
class TSpeedButtonAccessible final : public QAccessibleWidget {
public:
    explicit TSpeedButtonAccessible(TSpeedButton* button);

    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    QStringList keyBindingsForAction(const QString& actionName) const override;
    void doAction(const QString& actionName) override;

private:
    TSpeedButton* Button() const;
};
