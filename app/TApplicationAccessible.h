#pragma once

#include <QAccessibleObject>

// The program as assistive technology lists it: by its name, described in words rather than
// by Qt's default, the path of the executable.
class TApplicationAccessible final : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override;
};
