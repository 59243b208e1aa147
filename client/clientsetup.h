// The client's setup dialog: server address and port, nick, the two colour
// digits and six options. Created by the chat window when wanted, filled,
// shown modally and freed by its caller.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <functional>

class QPainter;

// A drop-down list without edit field whose items and closed field are
// painted by its owner. Before OnDrawItem runs, the painter's brush holds
// the item's background: the highlight colour for the selected item, the
// window colour for the others.
class TOwnerDrawList : public QComboBox {
public:
    using DrawItem =
        std::function<void(TOwnerDrawList* Control, int Index, const QRect& Rect, QPainter& Canvas, bool Selected)>;
    explicit TOwnerDrawList(QWidget* parent = nullptr);

    // The selected item; a value outside the items selects none.
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int Index);
    // The selected item's text, empty when none is selected.
    QString SelectedText() const { return currentIndex() >= 0 ? itemText(currentIndex()) : QString(); }

    int ItemHeight = 16;
    DrawItem OnDrawItem;

    // The rectangle of the closed field in which the selected item is drawn.
    QRect FieldRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TForm2 : public QDialog {
public:
    explicit TForm2(QWidget* owner = nullptr);
    ~TForm2() override;

    // The creation handler: the build's texts (run by the constructor).
    void FormCreate();
    void ComboBox1DrawItem(TOwnerDrawList* Control, int Index, const QRect& Rect, QPainter& Canvas, bool Selected);
    void ComboBox2DrawItem(TOwnerDrawList* Control, int Index, const QRect& Rect, QPainter& Canvas, bool Selected);

    // Shows the dialog modally; QDialog::Accepted for OK, Rejected otherwise
    // (Cancel, the close box, or the program ending meanwhile).
    int ShowModal();

    // The dialog while one exists (else null): the program's end closes it.
    static TForm2* Current();
    // For tests: run once the dialog is on the screen, inside its modal loop;
    // ends it with done(). The program leaves it empty.
    static std::function<void(TForm2&)> OnShown;

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QWidget* Bevel1;
    QLineEdit* Host;
    QLineEdit* Port;
    QLineEdit* nick;
    QPushButton* ok;
    TOwnerDrawList* ComboBox1;
    QCheckBox* onstartconnect;
    QCheckBox* ontop;
    QCheckBox* pop;
    TOwnerDrawList* ComboBox2;
    QPushButton* Button1;
    QCheckBox* pager;
    QCheckBox* speaker;
    QCheckBox* filerequest;

protected:
    void setVisible(bool visible) override;
    // Neither Enter nor Esc ends the dialog; only the buttons and the close box do.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void DrawDigit(const QRect& Rect, QPainter& Canvas, QColor colour);
};
