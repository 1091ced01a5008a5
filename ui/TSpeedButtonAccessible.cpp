#include "TSpeedButtonAccessible.h"

#include "TSpeedButton.h"

TSpeedButtonAccessible::TSpeedButtonAccessible(TSpeedButton* button)
    : QAccessibleWidget(button, QAccessible::Button)
{
}

TSpeedButton* TSpeedButtonAccessible::Button() const
{
    return static_cast<TSpeedButton*>(widget());
}

QString TSpeedButtonAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && Button()->accessibleName().isEmpty()) {
        // The caption as shown, without the mnemonic marker.
        QString caption = Button()->Caption();
        for (qsizetype i = caption.indexOf(QLatin1Char('&')); i >= 0 && i < caption.size();
             i = caption.indexOf(QLatin1Char('&'), i + 1))
            caption.remove(i, 1);
        return caption;
    }
    return QAccessibleWidget::text(t);
}

QStringList TSpeedButtonAccessible::actionNames() const
{
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

QStringList TSpeedButtonAccessible::keyBindingsForAction(const QString& actionName) const
{
    // In AT-SPI's form, mnemonic;sequence;accelerator: the accelerator is what screen readers
    // speak with the button. Wherever the focus is, Enter presses it (F5 too, as its
    // description says).
    if (actionName == pressAction())
        return {QStringLiteral(";;Enter")};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

void TSpeedButtonAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction()) {
        if (Button()->isEnabled())
            Button()->Press();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
