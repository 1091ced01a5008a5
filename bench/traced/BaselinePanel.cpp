#include "BaselinePanel.h"

#include "Quirlex_Unit1.h"

#include <QEvent>
#include <QPainter>

BaselinePanel::BaselinePanel(TForm1& form)
    : QWidget(&form)
    , form_(form)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Hidden, the window's panel leaves the screen to us: it fills only while visible.
    form.pnl1->hide();
    form.installEventFilter(this);
    connect(&form, &TForm1::SignalShown, this, [this] { update(); });
}

// Where the window lays out its panel, ours goes. The window lays out as it is resized, after
// its filters have seen the event, and a hidden panel is told nothing: so we look once the
// window is shown, and after each later resize.
void BaselinePanel::FollowLayout()
{
    setGeometry(form_.pnl1->geometry());
}

bool BaselinePanel::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Resize && isVisible())
        QMetaObject::invokeMethod(this, &BaselinePanel::FollowLayout, Qt::QueuedConnection);
    return false;
}

void BaselinePanel::showEvent(QShowEvent*)
{
    FollowLayout();
}

void BaselinePanel::paintEvent(QPaintEvent*)
{
    const TColor color = form_.pnl1->Color();
    QPainter(this).fillRect(rect(), QColor(color.r, color.g, color.b));
}
