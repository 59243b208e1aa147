// The server's tray form: the application's main form, never seen, carrying
// the tray icon and its menu; and the program's start-up order.
#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "components/TrayIcon.h"
#include "server/main.h"

class TForm3;
#include "server/serverabout.h"

// The program's icon, drawn by the program itself.
QIcon ServerIcon();

class TForm2 : public QWidget, public TServerShell {
public:
    TForm2();
    ~TForm2() override;

    void Create();
    void FormCreate();
    void TrayIcon1Click();
    void ffnen1Click();
    void Setup1Click();
    void About1Click();
    void herunterfahren1Click();
    // Ends the program as closing the main form does; also before the
    // message loop runs (during the first-run about box).
    void Close();

    // What the status window needs of the tray form and the about box.
    void SetToolTip(const std::string& text) override;
    void SetMenuItemsEnabled(bool enabled) override;
    void ShowAboutBox() override;
    bool Ending() const override { return FEnding; }

    // The about box while one is open (else null).
    TForm6* AboutBox() const { return FAbout.data(); }

    TTrayIcon* TrayIcon1;
    QMenu* PopupMenu1;
    QAction* ffnen1;
    QAction* Setup1;
    QAction* About1;
    QAction* N1;
    QAction* herunterfahren1;

    TForm1* Form1 = nullptr;
    TForm3* Form3 = nullptr;

protected:
    // The main form: closing it ends the program.
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<TForm6> FAbout;
    bool FEnding = false;
};

// The forms in their start-up order: tray form, status window (settings,
// first-run about box, listening), setup dialog.
class TServerProgram {
public:
    TServerProgram();
    ~TServerProgram();
    // False when the program is to end already (Shutdown during start-up).
    bool Start();
    // A request from outside (a signal) to shut down as "Shutdown" does;
    // the program ends even when the settings could not be saved.
    void Terminate();

    std::unique_ptr<TForm2> Form2;
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TForm3> Form3;
};

// Shows a window and brings it to the front; an open one is only raised.
void ShowForm(QWidget* form);
