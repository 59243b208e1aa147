// The page dialog: who is calling, with Accept and Ignore. Created once at
// program start and kept; the chat window shows it modally for one pager at
// a time and reads its modal result.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

class TForm3 : public QDialog {
public:
    // The modal results the buttons give.
    static constexpr int mrOk = 1;
    static constexpr int mrIgnore = 5;

    explicit TForm3(QWidget* owner = nullptr);

    void FormCreate();
    void FormShow();

    // Controls, named as in the form, in their tab order.
    QLabel* Label1;        // the heading
    QPushButton* Button1;  // Accept: mrOk
    QPushButton* Button2;  // Ignore: mrIgnore
    QLabel* pagenick;      // the pager's nick (plain text: it comes from a peer)

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
