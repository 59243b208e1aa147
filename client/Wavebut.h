// TWaveButton: a push button that plays a wave file when it is clicked.
#pragma once

#include <QPushButton>
#include <functional>
#include <string>

class TWaveButton : public QPushButton {
public:
    explicit TWaveButton(QWidget* owner = nullptr);

    const std::string& Wavedatei() const { return FWavedatei; }
    // An empty name asks for a file with an open dialog (cancel: empty).
    void SetWavedatei(const std::string& name);

    // Plays the file (asynchronously), then the button's ordinary click.
    // With no file set, nothing at all happens. Mouse clicks, Space and
    // Enter come here too; QAbstractButton::click() is the ordinary click
    // alone.
    void Click();

    // The open dialog SetWavedatei("") shows: the full name chosen (8-bit
    // ANSI), empty when cancelled. Tests swap in their answer; an empty
    // function restores the file dialog.
    using FileDialog = std::function<std::string(QWidget* owner)>;
    static void SetFileDialog(FileDialog dialog);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    std::string FWavedatei;
};
