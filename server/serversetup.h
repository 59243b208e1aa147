// The port setup dialog of the server, shown modelessly from the tray menu.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <string>

class TForm1;

class TForm3 : public QWidget {
public:
    explicit TForm3(TForm1* form1, QWidget* parent = nullptr);

    // Runs the creation handler (errors go to the application's error box).
    void Create();
    void FormCreate();
    void FormShow();
    void speichern();
    void okClick();
    void BitBtn3Click();
    void abbruchClick();

    // Shows the dialog and brings it to the front; an open dialog is only
    // brought to the front, keeping what was typed.
    void Show();

    char ProfileChar() const { return FProfileChar; }

    QLabel* Label1;
    QLineEdit* port;
    QPushButton* ok;
    QPushButton* BitBtn3;
    QPushButton* abbruch;
    QLabel* Label2;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TForm1* Form1;
    char FProfileChar = '0';
};
