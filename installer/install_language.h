// The wizard's language page, and the layout the three pages share: a
// borderless 463 x 244 box in the middle of the screen with a bevelled panel,
// the side picture, a heading and the Prev / Cancel / Next buttons.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <string>

// The buttons' modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;      // Next
inline constexpr int mrCancel = 2;  // Cancel
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;  // Prev

// A panel with a raised outer and a lowered inner bevel, each 3 pixels wide.
class TBevelPanel : public QFrame {
public:
    explicit TBevelPanel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TWizardPage : public QDialog {
public:
    // stayOnTop: the page stays above other windows.
    TWizardPage(QWidget* owner, bool stayOnTop);

    // Shows the page modally and answers its modal result: mrOk, mrCancel or
    // mrRetry for the buttons, mrNone when the page was closed otherwise.
    int ShowModal();
    int ModalResult() const { return result(); }

    TBevelPanel* Panel1;
    QLabel* Image1;  // the side picture
    QLabel* Label1;  // the heading

    // The Prev / Cancel / Next captions of the folder and licence pages in
    // the language ("deutsch" or "englisch").
    static void SetButtonCaptions(const std::string& language, QPushButton* prev, QPushButton* cancel,
                                  QPushButton* next);

protected:
    // A button on the panel at x, y = 200, 90 x 25, ending the page with `result`.
    QPushButton* MakeButton(int x, int modalResult, const std::string& caption);
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* first_ = nullptr;  // the first button made: Next
};

class Tlangfrm : public TWizardPage {
public:
    explicit Tlangfrm(QWidget* owner = nullptr);
    ~Tlangfrm() override;

    QGroupBox* gruppe;
    QRadioButton* English;
    QRadioButton* Deutsch;
    QPushButton* Button1;  // Prev, disabled
    QPushButton* Button2;  // Cancel
    QPushButton* next;

    // The side picture the other pages copy (24 bits, 120 x 232).
    static QPixmap SidePicture();
};

// The page the language page's picture is copied from, once it exists.
Tlangfrm* langfrm();
