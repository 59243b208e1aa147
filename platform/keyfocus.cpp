#include "platform/keyfocus.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

namespace win {

bool TKeyUpGate::Released(const QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (std::find(FDown.begin(), FDown.end(), key->key()) == FDown.end()) FDown.push_back(key->key());
        return false;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->isAutoRepeat()) return false;
        const auto it = std::find(FDown.begin(), FDown.end(), key->key());
        if (it == FDown.end()) return false;
        FDown.erase(it);
        return true;
    }
    // A press seen before the control lost the focus (a dialog opened while
    // the key was down) has its release elsewhere.
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Hide: FDown.clear(); return false;
    default: return false;
    }
}

namespace {

// On the list's viewport, where the clicks arrive.
class TLeftClickFocus : public QObject {
public:
    explicit TLeftClickFocus(QAbstractScrollArea* list) : QObject(list), FList(list) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && FList->isEnabled() && !FList->hasFocus())
                FList->setFocus(Qt::MouseFocusReason);
        }
        return false;
    }

private:
    QAbstractScrollArea* FList;
};

}  // namespace

void FocusOnLeftClickOnly(QAbstractScrollArea* list) {
    // Qt gives the focus on a press of any button to a control that takes
    // it by click, before the control sees the press; so the list does not
    // take it by click, and a left press gives it the focus here.
    list->setFocusPolicy((list->focusPolicy() & Qt::TabFocus) ? Qt::TabFocus : Qt::NoFocus);
    list->viewport()->installEventFilter(new TLeftClickFocus(list));
}

}  // namespace win
