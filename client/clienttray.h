// The client's tray form: the application's main form, never seen, carrying
// the tray icon and its menu; and the program's start-up order.
#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "client/clientabout.h"
#include "client/clientmain.h"
#include "client/clientshell.h"
#include "components/TrayIcon.h"

// The program's icon, drawn by the program itself: one speech bubble with a
// text cursor in it.
QIcon ClientIcon();

class TForm4 : public QWidget, public TClientShell {
public:
    TForm4();
    ~TForm4() override;

    void Create();
    void FormCreate();
    void FormActivate();
    void TrayIcon1Click();
    void Chatscreen1Click();
    void Setup1Click();
    void About1Click();
    void Exit1Click();
    // Ends the program as closing the main form does; also before the
    // message loop runs (during the first-run about box).
    void Close();

    // What the chat window needs of the tray form and the about box.
    void SetToolTip(const std::string& text) override;
    void SetMenuItemsEnabled(bool enabled) override;
    void ShowAboutBox() override;
    bool Ending() const override { return FEnding; }

    // The about box while one is open (else null).
    TForm6* AboutBox() const { return FAbout.data(); }
    // The form's own context menu once the tray has handed it over (else null).
    QMenu* ContextMenu() const { return FContextMenu.data(); }

    TTrayIcon* TrayIcon1;
    QMenu* PopupMenu1;
    QAction* Chatscreen1;
    QAction* Setup1;
    QAction* About1;
    QAction* N1;
    QAction* Exit1;

    TForm1* Form1 = nullptr;

protected:
    // The main form: closing it ends the program.
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<TForm6> FAbout;
    QPointer<QMenu> FContextMenu;
    bool FEnding = false;
};

// The forms in their start-up order: tray form, chat window (settings,
// first-run about box, maybe a connect).
class TClientProgram {
public:
    TClientProgram();
    ~TClientProgram();
    // False when the program is to end already (Exit during start-up).
    bool Start();
    // A request from outside (a signal) to end as "Exit" does: geometry
    // saved, the server told; the program ends even when saving failed.
    void Terminate();

    std::unique_ptr<TForm4> Form4;
    std::unique_ptr<TForm1> Form1;
};
