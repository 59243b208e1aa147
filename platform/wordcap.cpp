/*
 * Paints a caption band along the top of a form and keeps it in step with that form. The
 * constructor installs the bar as an event filter on its parent, so the form's resizes, activation
 * changes and font changes reach eventFilter, which refits or repaints the bar. Painting reads the
 * public part fields afresh each time; SetFormCaption schedules a repaint itself, while a direct
 * change to a field shows only at the next one.
 */
#include "platform/wordcap.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "platform/ansi.h"

namespace win {

TMSOfficeCaption::TMSOfficeCaption(QWidget* form) : QWidget(form) {
    setObjectName("MSOfficeCaption");
    // Qt no longer clears the background first, so paintEvent must fill the whole rectangle in
    // both of its branches.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(0, 0, form->width(), kHeight);
    form->installEventFilter(this);
}

void TMSOfficeCaption::SetFormCaption(const std::string& caption) {
    FFormCaption = caption;
    update();
}

std::string TMSOfficeCaption::CaptionPartText() const {
    const std::string& name = AppNameText.Caption;
    // A caption shorter than the name simply compares unequal. With the name "Chat" shown, "Chat -
    // Room" gives " - Room"; with that part hidden, the full caption stays.
    if (AppNameText.Visible && !name.empty() && FFormCaption.compare(0, name.size(), name) == 0)
        return FFormCaption.substr(name.size());
    return FFormCaption;
}

QString TMSOfficeCaption::Text() const {
    QString t;
    if (AppNameText.Visible) t += AnsiToQString(AppNameText.Caption);
    if (CaptionText.Visible) t += AnsiToQString(CaptionPartText());
    if (CompanyText.Visible) t += AnsiToQString(CompanyText.Caption);
    return t;
}

bool TMSOfficeCaption::Active() const {
    const QWidget* w = window();
    return w && w->isActiveWindow();
}

QFont TMSOfficeCaption::PartFont(TFontKind kind) const {
    QFont f = parentWidget() ? parentWidget()->font() : font();
    f.setBold(kind == fkSystemB || kind == fkSystemBI);
    f.setItalic(kind == fkSystemI || kind == fkSystemBI);
    return f;
}

void TMSOfficeCaption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const bool active = Active();
    const QColor window = palette().color(QPalette::Window);
    if (Enabled == geAlways || (Enabled == geWhenActive && active)) {
        // The bar's colour behind the text, fading out to the right.
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, ToQColor(ColorToRGB(Color)));
        // Repeating the colour at 0.4 keeps the left 40 percent solid; the fade covers the rest.
        g.setColorAt(0.4, ToQColor(ColorToRGB(Color)));
        g.setColorAt(1, window);
        p.fillRect(r, g);
    } else {
        p.fillRect(r, window);
    }
    // Each part after the other, cut off at the bar's right end.
    int x = 4;
    const int right = r.width() - 4;
    p.setClipRect(QRect(0, 0, right, r.height()));
    // The array below holds references, so this string must live until the loop ends.
    const std::string caption = CaptionPartText();
    const struct {
        const TCaptionPart& part;
        const std::string& text;
    } parts[] = {{AppNameText, AppNameText.Caption}, {CaptionText, caption}, {CompanyText, CompanyText.Caption}};
    for (const auto& item : parts) {
        if (!item.part.Visible || item.text.empty()) continue;
        const QFont f = PartFont(item.part.Font);
        const QFontMetrics fm(f);
        const QString s = AnsiToQString(item.text);
        p.setFont(f);
        p.setPen(ToQColor(ColorToRGB(active ? item.part.ColorActive : item.part.ColorInactive)));
        // drawText takes a baseline, not a top edge: in a 20 pixel bar, a font 14 high with ascent
        // 11 gives 3 + 11 = 14.
        const int base = (r.height() - fm.height()) / 2 + fm.ascent();
        p.drawText(x, base, s);
        x += fm.horizontalAdvance(s);
        if (x >= right) break;
    }
}

void TMSOfficeCaption::mousePressEvent(QMouseEvent* event) {
    // Dragging the bar moves the window, as dragging a title bar does.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

bool TMSOfficeCaption::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize: setGeometry(0, 0, parentWidget()->width(), kHeight); break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::FontChange: update(); break;
        default: break;
        }
    }
    // The base filter returns false, so the form still handles the event itself.
    return QWidget::eventFilter(watched, event);
}

}  // namespace win
