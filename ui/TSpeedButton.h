#pragma once

#include <QPushButton>

#include <cstdint>
#include <functional>

// A button that acts the moment a mouse button goes down on it, with the left, right or
// middle button, and never takes keyboard focus. The second press of a double click is a
// press too. Releases and clicks do nothing.
class TSpeedButton final : public QPushButton {
    Q_OBJECT

public:
    using MouseDownHandler = std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, QPoint)>;

    explicit TSpeedButton(QWidget* parent);

    void SetOnMouseDown(MouseDownHandler handler) { onMouseDown_ = std::move(handler); }

    // A press without a mouse, as assistive technology makes one: the mouse-down handler runs
    // once, as for a left press in the middle of the button.
    void Press();

    // The caption shown on the button, and what assistive technology is told its name is. A
    // new one repaints only where the old and the new caption are, not the whole button: where
    // the X server shares no memory with us, every repainted pixel crosses the connection.
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    // Free for the program's use; the window keeps its trial state here.
    std::int32_t Tag = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void MouseDown(QMouseEvent* event);
    QRect CaptionRect(const QString& caption) const;

    MouseDownHandler onMouseDown_;
    QString caption_;
};
