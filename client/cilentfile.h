// The receive-file dialog: which file is offered, how big, by whom, and the
// path it is to be saved under. Created once at program start and kept; the
// chat window shows it modally for one offer at a time and reads its modal
// result (Get File: mrOk; Cancel or the close box: a refusal).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TForm7 : public QDialog {
public:
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    explicit TForm7(QWidget* owner = nullptr);

    void FormCreate();

    // Controls, named as in the form. The three value labels show peer
    // text: they are plain text, never rich text.
    QLabel* Label1;             // "File:"
    QLabel* Label2;             // "Size:"
    QLabel* Label3;             // "from:"
    QLabel* Label4;             // "save as:"
    QLabel* datei;              // the offered name
    QLabel* groesse;            // the offered size, as offered
    QLabel* von;                // the offering nick
    QLineEdit* speichernunter;  // the path to save under; the user may edit it
    QPushButton* Button1;       // Get File: mrOk
    QPushButton* Button2;       // Cancel: mrCancel

    void setVisible(bool visible) override;
};
