#pragma once

#include <QPlainTextEdit>

// A read-only, word-wrapping text log with a vertical scroll bar and no length limit.
class TMemo final : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent);

    // Adds the line at the end of the text, followed by a line break, and keeps it in view.
    void AppendLine(const QString& line);
};
