// The client's chat window: the chat list, the nick list and the input line,
// the chat connection with the client side of the protocol, and the keeper
// of client.ini.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "client/PCSpk.h"
#include "client/WSockets.h"
#include "client/Wavebut.h"
#include "client/cilentfile.h"
#include "client/clientpager.h"
#include "client/clientpriv.h"
#include "client/clientprogress.h"
#include "client/clientshell.h"
#include "client/clienttransfer.h"
#include "client/wraplistbox.h"
#include "platform/keyfocus.h"
#include "platform/wordcap.h"

// False for a nick that no message can be addressed to: the server cuts the
// addressee at its first "|", so it would reach another user.
bool AddressableNick(const std::string& nick);

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(TClientShell* shell = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // Runs the creation handler; an error raised in it is shown in the
    // application's error box. The window ends up parked off-screen and
    // visible whatever happened, so the tray can always bring it up.
    void Create();

    // Start-up and settings.
    void FormCreate();
    void Initialisieren();
    bool AboutWanted() const { return FAboutWanted; }
    void SaveAndQuit();
    char ProfileChar() const { return FProfileChar; }
    TClientShell* Shell() const { return FShell; }
    void SetShell(TClientShell* shell);

    // Display.
    void anzeigen(const std::string& Line);
    void Einrichten();
    void Formupdate();
    void ShowChatWindow();
    void HideChatWindow();
    void ListBox1DrawItem(TWrapListbox* Control, int Index, QPainter& Canvas, const QRect& Rect);
    void ListBox1MeasureItem(TWrapListbox* Control, int Index, int& Height);
    void ListBox1Exit();
    void HeaderSectionResize();
    void FormResize();
    void FormShow();
    void WMClose();

    // Menu handlers.
    void SetupClick();
    void Bufferlschen1Click();
    void SaveBuffer1Click();
    void minimieren1Click();
    void changeNick1Click();
    void copy1Click();
    void Connect1Click();
    void EXIT1Click();
    void Nickanpagen1Click();
    void Privatenachricht1Click();
    void sendenClick();

    // The chat connection.
    void TCPClient1Connect(TSocketBase* Sender, win::SOCKET Socket);
    void TCPClient1Close(TSocketBase* Sender, win::SOCKET Socket);
    void TCPClient1Error(TSocketBase* Sender, int Error, const std::string& Msg);
    void TCPClient1Data(TSocketBase* Sender, win::SOCKET Socket);
    // Handles one received message (what TCPClient1Data read).
    void Dispatch(const std::string& Text);
    void nachrichtKeyUp(int Key);

    // Parts of the dispatcher.
    void ServerOffline();
    void NickInUse();
    void AddNames(const std::string& Rest);
    void UserJoined(const std::string& Rest);
    void RemoveNick(const std::string& Nick);
    void NickChanged(const std::string& Rest);
    // Pages: the pager's nick, or the answering nick.
    void PageReceived(const std::string& Rest);
    void PagerOff(const std::string& Rest);
    void PageRefused(const std::string& Rest);
    void PageAccepted(const std::string& Rest);
    // The three tones on the PC speaker.
    void PagerAlert();
    // The nick selected in Nicklist when a message may be addressed to it;
    // otherwise a beep and false.
    bool SelectedAddressee(std::string& nick);
    // The colour field of the own chat lines and private messages: exactly
    // one character.
    std::string ColourDigit() const;
    // File offers: an offer to us (offerer|size|name), and the three
    // answers to our own offer (the answering nick, or its address); an
    // offer of ours that the server forgot ends, and Send File is free again.
    void WithdrawOffer(const std::string& Nick) { FileSender->Withdraw(Nick); }
    void FileOffered(const std::string& Rest) { FileReceiver->Offered(Rest); }
    void FileRefused(const std::string& Rest) { FileSender->Refused(Rest); }
    void FileAccepted(const std::string& Rest) { FileSender->Accepted(Rest); }
    void FileBusy(const std::string& Rest) { FileSender->Busy(Rest); }
    // The user closed the progress window: what it shows ends.
    void ProgressClosed();

    // Where our own offer stands.
    using TSendState = TFileSender::TState;
    TSendState SendState() const { return FileSender->State(); }
    // True while the receive is set up and runs (from the acceptance to its end).
    bool Receiving() const { return FileReceiver->Receiving(); }
    // True from the moment an offer to us is taken up until it is declined
    // or its receive ends.
    bool ReceiveBusy() const { return FileReceiver->Busy(); }
    // Send File is enabled while neither an offer of ours nor one to us runs.
    void UpdateSendItem();
    // Both directions share the progress window: it hides when neither runs.
    void ShowProgress(const std::string& Label, int Percent);
    void HideProgressIfIdle();
    // Errors of the chat connection so far: a send that failed adds one.
    int ChatErrors() const { return FChatErrors; }
    // The receive-file dialog and the progress window: made at program start
    // and kept; a chat window without them (tests) makes its own.
    std::unique_ptr<TForm7> Form7;
    std::unique_ptr<TForm8> Form8;
    TForm7* FileDialog();
    TForm8* ProgressWindow();
    // The open dialog of the file to send (an empty path: cancelled) and the
    // question before a received file replaces an existing one (default
    // no); tests swap them.
    std::function<QString()> OpenDialog1;
    std::function<bool(const QString& path)> ConfirmReceiveReplace;
    std::unique_ptr<TFileSender> FileSender;
    std::unique_ptr<TFileReceiver> FileReceiver;

    // The window's caption: the own nick, shown behind the program's name.
    const std::string& Caption() const { return FWindowCaption; }

    // Settings in memory, named as their keys (8-bit ANSI). Host and Port
    // are those of TCPClient1.
    std::string Nick = "??";
    std::string Farbe = "0";
    std::string Backcol = "0";
    bool Onstartconnect = false;
    bool Ontop = false;
    bool Popup = false;
    bool Pager = false;
    bool Speaker = false;
    bool Filerequest = false;

    // Connection state.
    bool IsConnected = false;
    bool FirstMessage = false;
    std::string PendingNick;
    // True while the page dialog is shown for a pager.
    bool PageDialogOpen = false;

    // Window state.
    int RememberedLeft = 0;
    bool ChatHidden = false;

    // The save dialog and the question before a file the user did not name
    // is replaced; tests swap them. An empty path means cancelled.
    std::function<QString()> ChooseSavePath;
    std::function<bool(const QString& path)> ConfirmReplace;
    // What the save dialog proposes next: its folder and file name.
    QString SaveDialogFolder;
    QString SaveDialogFileName = "*.txt";
    // The path the save dialog opens with.
    QString SaveDialogProposal() const;

    // Controls, named as in the form. The caption bar runs across the top;
    // the others sit in the area below it, at the form's own positions.
    win::TMSOfficeCaption* FCaption = nullptr;
    QWidget* ClientArea = nullptr;
    QHeaderView* Header;
    TWrapListbox* Listbox1;
    QListWidget* Nicklist;
    QComboBox* nachricht;
    QMenu* popup;
    QAction* Setup;
    QAction* Bufferlschen1;
    QAction* SaveBuffer1;
    QAction* minimieren1;
    QAction* changeNick1;
    QAction* copy1;
    QAction* N1;
    QAction* Connect1;
    QAction* N2;
    QAction* EXIT1;
    QMenu* nickpopup;
    QAction* Nickanpagen1;
    QAction* Privatenachricht1;
    QAction* senden;
    std::unique_ptr<TTCPClient> TCPClient1;
    TWaveButton* snd;  // invisible; plays "pager.wav"
    TPCSpeaker* spk;

    // The page and private-message dialogs: made at program start and kept.
    // A chat window without them (tests) makes its own when first needed.
    std::unique_ptr<TForm3> Form3;
    std::unique_ptr<TForm5> Form5;
    TForm3* PageDialog();
    TForm5* PrivateDialog();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetConnectCaption(const char* caption);
    void SetBackground(QWidget* w, const QColor& c);

    TClientShell* FShell = nullptr;
    std::unique_ptr<TClientShell> FOwnShell;
    // The input line acts on the release of a key pressed in it.
    win::TKeyUpGate FInputKeys;
    char FProfileChar = '0';
    bool FAboutWanted = false;
    std::string FWindowCaption = "??";
    bool FAlertPlaying = false;
    void Ring();

    int FChatErrors = 0;  // errors of the chat connection so far
};
