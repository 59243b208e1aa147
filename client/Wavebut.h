// TWaveButton: a push button that plays a wave file when it is clicked.
#pragma once

#include <QPushButton>
#include <string>

class TWaveButton : public QPushButton {
public:
    explicit TWaveButton(QWidget* owner = nullptr);

    const std::string& Wavedatei() const { return FWavedatei; }
    // An empty name asks for a file with an open dialog (cancel: empty).
    void SetWavedatei(const std::string& name);

    // Plays the file (asynchronously), then the button's ordinary click.
    // With no file set, nothing at all happens.
    void Click();

private:
    std::string FWavedatei;
};
