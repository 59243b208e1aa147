// The private-message dialog: one line of text for one addressee. Created
// once at program start and kept; the chat window shows it modally and
// sends what it holds when it closes with OK.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TForm5 : public QDialog {
public:
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    explicit TForm5(QWidget* owner = nullptr);

    void FormCreate();
    // A key pressed in messy (virtual-key code): Enter clicks ok.
    void messyKeyDown(int Key);

    // Controls, named as in the form; messy has the first tab position.
    QLineEdit* messy;
    QLabel* Label2;        // the heading
    QLabel* nick;          // the addressee (plain text: a peer's nick)
    QPushButton* ok;       // mrOk
    QPushButton* abbruch;  // mrCancel

    void setVisible(bool visible) override;
    // Esc and the close box end the dialog as Cancel does, and no more.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
