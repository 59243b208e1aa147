/*
 * Plays the button's wave file before the ordinary click is signalled. Left mouse button, Space
 * and Enter are caught in the event handlers and led to Click, which starts the sound and then
 * calls click(). Handled events skip the base class, which would otherwise click without sound.
 */
#include "client/Wavebut.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cstring>

#include "platform/ansi.h"
#include "platform/sound.h"

namespace {

std::string AskForWave(QWidget* owner) {
    const QString chosen = QFileDialog::getOpenFileName(owner, QString(), QString(), "Wavedatei (*.wav)");
    return chosen.isEmpty() ? std::string() : win::QStringToAnsi(chosen);
}

TWaveButton::FileDialog& Dialog() {
    // One dialog function shared by all buttons; while it is empty, SetWavedatei uses AskForWave.
    static TWaveButton::FileDialog dialog;
    return dialog;
}

}  // namespace

TWaveButton::TWaveButton(QWidget* owner) : QPushButton(owner) {}

void TWaveButton::SetFileDialog(FileDialog dialog) { Dialog() = std::move(dialog); }

void TWaveButton::SetWavedatei(const std::string& name) {
    if (!name.empty()) {
        FWavedatei = name;
        return;
    }
    // Cancelling stores the empty name over an earlier one, which leaves Click without effect.
    FWavedatei = Dialog() ? Dialog()(this) : AskForWave(this);
}

void TWaveButton::Click() {
    if (FWavedatei.empty()) return;
    // The player takes a name of at most 259 characters; a longer one is cut.
    char buffer[260] = {};
    // Copies 259 characters at most; the last byte of the zeroed buffer stays as terminator.
    std::strncpy(buffer, FWavedatei.c_str(), sizeof buffer - 1);
    win::sndPlaySoundA(buffer, win::SND_ASYNC);
    click();
}

void TWaveButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isDown() && hitButton(event->position().toPoint())) {
        // The base handler is skipped, so the pressed look has to be undone here.
        setDown(false);
        event->accept();
        Click();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

void TWaveButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (autoDefault() || isDefault())) {
        event->accept();
        Click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TWaveButton::keyReleaseEvent(QKeyEvent* event) {
    // A held key sends repeated releases; only the real one counts.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && isDown()) {
        setDown(false);
        event->accept();
        Click();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}
